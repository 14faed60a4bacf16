#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the programs need.
# Idempotent: quiet, and without apt-get, when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libdeflate-dev zlib1g-dev libsqlite3-dev libcli11-dev
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev qt6-translations-l10n qt6-l10n-tools
  libstb-dev libsquish-dev libsdl2-mixer-dev
  libfuse3-dev fuse3
  bash-completion fish
  fonts-wqy-microhei
  xvfb xauth xdotool imagemagick sox libsox-fmt-mp3
  dbus at-spi2-core python3-pyatspi openbox
  rsync tmux vim unzip zip perl
)
if [ "${ZRK_FUZZ_DEPS:-0}" = 1 ]; then packages+=(clang libclang-rt-14-dev); fi
# Making and checking the Debian package: `setup-deps.sh packaging` or ZRK_PACKAGING_DEPS=1.
if [ "${1:-}" = packaging ] || [ "${ZRK_PACKAGING_DEPS:-0}" = 1 ]; then
  packages+=(dpkg-dev file fakeroot appstream lintian desktop-file-utils devscripts)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
