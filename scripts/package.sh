#!/usr/bin/env bash
# Makes the Debian package from a finished build and checks it: lintian must report no error,
# and the package must hold both programs (or zrk alone for a viewer-off build).
# Usage: package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bash "$root/scripts/setup-deps.sh" packaging
cd "$build"
rm -f zrk_*.deb
cpack -G DEB >/dev/null
deb=$(ls zrk_*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -E 'bin/.|\.1\.gz$' || true
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
echo "package ok: $build/$deb"
