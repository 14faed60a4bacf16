#!/usr/bin/env bash
# Stages `cmake --install` of a build and checks the installed file list: the programs, the
# manuals, the completions, the licence, and with the viewer its desktop files and icons.
# Usage: install_check.sh BUILD_DIR WITH_VIEWER(0|1) WORK_DIR
set -euo pipefail
build=$1 viewer=$2 work=$3
rm -rf "$work"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/stage" && find . -type f -o -type l | sed 's|^\./|/|' | sort) >"$work/got"
{
  echo /usr/bin/zrk
  echo /usr/share/bash-completion/completions/zrk
  echo /usr/share/doc/zrk/changelog.gz
  echo /usr/share/doc/zrk/copyright
  echo /usr/share/fish/vendor_completions.d/zrk.fish
  echo /usr/share/man/man1/zrk.1.gz
  if [ "$viewer" = 1 ]; then
    echo /usr/bin/zrkview
    echo /usr/share/applications/zrkview.desktop
    echo /usr/share/icons/hicolor/256x256/apps/zrkview.png
    echo /usr/share/icons/hicolor/scalable/apps/zrkview.svg
    echo /usr/share/man/man1/zrkview.1.gz
    echo /usr/share/metainfo/io.github.zrk.zrkview.metainfo.xml
    echo /usr/share/mime/packages/zrk-mime.xml
  fi
} | sort >"$work/want"
if ! diff -u "$work/want" "$work/got"; then
  echo "the installed files differ from the expected list (- expected, + installed)" >&2
  exit 1
fi
"$work/stage/usr/bin/zrk" --version | grep -qx "zrk [0-9.]*"
if [ "$viewer" = 1 ]; then
  grep -qx "Icon=zrkview" "$work/stage/usr/share/applications/zrkview.desktop"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$work/stage/usr/share/metainfo/io.github.zrk.zrkview.metainfo.xml"
  fi
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/stage/usr/share/applications/zrkview.desktop"
  fi
fi
echo "install ok: $(wc -l <"$work/got") files"
