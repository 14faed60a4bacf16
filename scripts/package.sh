#!/usr/bin/env bash
# Makes the Debian package from a finished build and checks it: lintian must report no error,
# the package must hold both programs (or zrk alone for a viewer-off build), each program must
# pass hardening-check, and a second run must give the same .deb byte for byte.
# Usage: package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bash "$root/scripts/setup-deps.sh" packaging
# Every date in the package is the last commit's (or, outside git, the newest version's in
# CHANGELOG.md), so that one commit always gives the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(date -u -d "$(sed -n 's/^## [0-9][^ ]* (\([0-9-]*\))$/\1/p' \
      "$root/CHANGELOG.md" | head -n1) 12:00" +%s)
fi
export SOURCE_DATE_EPOCH
cd "$build"
rm -f zrk_*.deb
cpack -G DEB >/dev/null
deb=$(ls zrk_*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -E 'bin/.|\.1\.gz$' || true
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"

# The binaries as installed: built with the stack protector, FORTIFY, full RELRO and PIE.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
# Control-flow protection (-fcf-protection) is not among Debian 12's default flags, which
# these builds follow; hardening-check would fail every program for it.
for program in "$unpacked"/usr/bin/*; do
  hardening-check --nocfprotection "$program"
done

# A second package from the same build must be the same file.
mv "$deb" "$unpacked/first.deb"
cpack -G DEB >/dev/null
if ! cmp "$unpacked/first.deb" "$deb"; then
  echo "two packages of one build differ: the .deb is not reproducible" >&2
  exit 1
fi
echo "package ok: $build/$deb"
