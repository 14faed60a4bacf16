#!/usr/bin/env bash
# Sets up, builds, and opens the viewer with the demo pack ready: "载入Data" loads it.
# Without a display, the viewer runs under xvfb-run, "载入Data" is clicked for you and a
# screenshot of the loaded window is saved; the script says where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-deps.sh"
build=${ZRK_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRK_BUILD_VIEWER=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
pack="$build/demo/Data.zrk"
"$build/src/cli/zrk" info "$pack"

viewer="$build/src/viewer/zrkview"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "--- no display: running the viewer under xvfb-run and loading the demo pack"
  bash "$root/tests/viewer/e2e_smoke.sh" "$viewer" "$pack" "$build/run-viewer"
  exit 0
fi

# A settings file of the demo's own, so that the user's Config.ini stays as it is.
home="$build/run-viewer"
mkdir -p "$home/export"
printf '[目录]\r\n安装目录=%s\r\n保存目录=%s\r\n' "$(dirname "$pack")" "$home/export" |
  iconv -f UTF-8 -t GBK >"$home/Config.ini"
cd "$home"  # the remarks database "note" lies in the current directory
echo "--- opening the viewer: click 载入Data to load the demo pack"
exec "$viewer" --config "$home/Config.ini"
