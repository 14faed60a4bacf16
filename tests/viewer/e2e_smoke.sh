#!/usr/bin/env bash
# End-to-end: the real zrkview in a virtual display, driven as a person with a screen reader
# drives it. e2e_smoke.py finds every control and reads every text and list row through the
# AT-SPI tree, clicks where AT-SPI says a control lies, and waits for each thing it needs;
# the screenshots of every scene, in Chinese and in English, are kept in OUT_DIR.
# Usage: e2e_smoke.sh ZRKVIEW DEMO_PACK OUT_DIR
set -euo pipefail
zrkview=$1
pack=$2
out=$3
rm -rf "$out"
mkdir -p "$out/export"
printf '[目录]\r\n安装目录=%s\r\n保存目录=%s\r\n' "$(dirname "$pack")" "$out/export" |
  iconv -f UTF-8 -t GBK >"$out/Config.ini"
# A first start: no export folder is stored, so the folder prompt comes before the window.
printf '[目录]\r\n安装目录=%s\r\n' "$(dirname "$pack")" | iconv -f UTF-8 -t GBK >"$out/first.ini"

# The private session bus carries the accessibility bus that the driver starts in it; the
# driver's python is the system's, the one python3-pyatspi installs into.
xvfb-run -a -s "-screen 0 1024x768x24" \
  dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/e2e_smoke.py" "$zrkview" "$out"
echo "screenshots: $out/*.png"
