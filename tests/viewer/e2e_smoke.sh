#!/usr/bin/env bash
# End-to-end: the real zrkview under Xvfb; "载入Data" is clicked with xdotool, the program's
# list report must name the demo entries, and a screenshot of the loaded window is kept. The
# same is done in English (LANG=en_US.UTF-8), with screenshots of its own.
# Usage: e2e_smoke.sh ZRKVIEW DEMO_PACK OUT_DIR
set -euo pipefail
zrkview=$1
pack=$2
out=$3
rm -rf "$out"
mkdir -p "$out/export"
printf '[目录]\r\n安装目录=%s\r\n保存目录=%s\r\n' "$(dirname "$pack")" "$out/export" |
  iconv -f UTF-8 -t GBK >"$out/Config.ini"
export ZRKVIEW_LIST_REPORT="$out/listed.txt"
export ZRK_E2E_OUT=$out ZRK_E2E_VIEWER=$zrkview
# The Chinese runs do not depend on the caller's locale: C has no translation, so the window
# shows its Chinese texts, and xdotool still matches UTF-8 names (zh_CN need not be installed).
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

# A first start: no export folder is stored, so the folder prompt comes before the window.
printf '[目录]\r\n安装目录=%s\r\n' "$(dirname "$pack")" | iconv -f UTF-8 -t GBK >"$out/first.ini"

# Inside the virtual display.
cat >"$out/inside.sh" <<'INSIDE'
set -euo pipefail
cd "$ZRK_E2E_OUT"
# The first start's folder prompt reads Chinese; cancelled, the window shows the whole
# welcome text.
"$ZRK_E2E_VIEWER" --config "$ZRK_E2E_OUT/first.ini" >"$ZRK_E2E_OUT/first.log" 2>&1 &
first=$!
timeout 30 xdotool search --sync --onlyvisible --name "请选择导出文件保存目录" >/dev/null
sleep 1
import -window root "$ZRK_E2E_OUT/first-start-prompt.png"
xdotool key Escape
timeout 30 xdotool search --sync --onlyvisible --name "资源查看器" >/dev/null
sleep 1
import -window root "$ZRK_E2E_OUT/first-start-window.png"
kill $first; wait $first 2>/dev/null || true

# A pack on the command line that cannot be opened: the message names it and says why.
"$ZRK_E2E_VIEWER" --config "$ZRK_E2E_OUT/Config.ini" "$ZRK_E2E_OUT/missing/Data.zrk" \
  >"$ZRK_E2E_OUT/missing.log" 2>&1 &
missing=$!
timeout 30 xdotool search --sync --onlyvisible --name "c错误" >/dev/null
sleep 1
import -window root "$ZRK_E2E_OUT/open-failed.png"
kill $missing; wait $missing 2>/dev/null || true

"$ZRK_E2E_VIEWER" --config "$ZRK_E2E_OUT/Config.ini" >"$ZRK_E2E_OUT/viewer.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name "资源查看器" | head -1)
sleep 1
# "载入Data" lies at 690,14 (100 x 40) in the window's area under the menu bar.
xdotool mousemove --window "$win" 740 60 click 1
timeout 30 xdotool search --sync --onlyvisible --name "信息：" >/dev/null
sleep 0.5
import -window root "$ZRK_E2E_OUT/loaded-with-message.png"
xdotool key Return
sleep 0.5
import -window root "$ZRK_E2E_OUT/zrkview-loaded.png"
# Choose the first row, then walk down to ..\data\ui\LOGO.PNG (row 9) with the arrow key:
# the preview shows it over the list.
xdotool mousemove --window "$win" 100 64 click 1
sleep 0.3
for _ in 1 2 3 4 5 6 7 8 9; do xdotool key Down; sleep 0.05; done
sleep 0.5
import -window root "$ZRK_E2E_OUT/zrkview-preview.png"
# Find all from the search box (16, 498, 500 x 25) with the Enter key.
xdotool mousemove --window "$win" 200 535 click 1
xdotool type --delay 20 "dds"
xdotool key Return
sleep 1
import -window root "$ZRK_E2E_OUT/zrkview-found.png"
# Empty the search box (the main list comes back), then "编辑" from the context menu of
# ..\data\text\welcome.txt (row 8): the text editor opens on it.
xdotool key ctrl+a BackSpace
sleep 0.5
xdotool mousemove --window "$win" 100 224 click 1
sleep 0.3
xdotool mousemove --window "$win" 100 224 click 3
sleep 0.5
xdotool key Down Return
timeout 30 xdotool search --sync --onlyvisible --name 'welcome.txt' >/dev/null
sleep 0.5
import -window root "$ZRK_E2E_OUT/zrkview-editor.png"
kill $pid; wait $pid 2>/dev/null || true

# In English: the user's locale chooses it. Loaded, with the message, then with the entry
# menu open over the list, and the settings window.
LANG=en_US.UTF-8 ZRKVIEW_LIST_REPORT="$ZRK_E2E_OUT/listed-en.txt" \
  "$ZRK_E2E_VIEWER" --config "$ZRK_E2E_OUT/Config.ini" >"$ZRK_E2E_OUT/viewer-en.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name "Resource Viewer" | head -1)
sleep 1
import -window root "$ZRK_E2E_OUT/en-start.png"
xdotool mousemove --window "$win" 740 60 click 1
timeout 30 xdotool search --sync --onlyvisible --name "^Information$" >/dev/null
sleep 0.5
import -window root "$ZRK_E2E_OUT/en-loaded-with-message.png"
xdotool key Return
sleep 0.5
xdotool mousemove --window "$win" 100 224 click 1
sleep 0.3
xdotool mousemove --window "$win" 100 224 click 3
sleep 0.5
import -window root "$ZRK_E2E_OUT/en-entry-menu.png"
xdotool key Escape
sleep 0.3
# "Settings" lies at 690,312 (100 x 40).
xdotool mousemove --window "$win" 740 358 click 1
timeout 30 xdotool search --sync --onlyvisible --name "^Settings$" >/dev/null
sleep 0.5
import -window root "$ZRK_E2E_OUT/en-settings.png"
INSIDE
xvfb-run -a -s "-screen 0 1024x768x24" bash "$out/inside.sh"

report="$out/listed.txt"
[ -s "$report" ] || { echo "the viewer listed nothing" >&2; exit 1; }
head -1 "$report" | grep -q '共载入 [1-9][0-9]* 个文件' || { echo "bad status: $(head -1 "$report")" >&2; exit 1; }
for name in '..\data\config\game.ini' '..\data\text\welcome.txt'; do
  grep -qxF "$name" "$report" || { echo "missing entry $name" >&2; exit 1; }
done
[ -s "$out/zrkview-preview.png" ] || { echo "no preview screenshot" >&2; exit 1; }
[ -s "$out/zrkview-found.png" ] || { echo "no search screenshot" >&2; exit 1; }
grep -Eq '^[0-9]+ ms  [1-9][0-9]* files loaded' "$out/listed-en.txt" ||
  { echo "bad English status: $(head -1 "$out/listed-en.txt" 2>/dev/null)" >&2; exit 1; }
for shot in first-start-prompt first-start-window open-failed zrkview-editor en-start \
  en-loaded-with-message en-entry-menu en-settings; do
  [ -s "$out/$shot.png" ] || { echo "no screenshot $shot" >&2; exit 1; }
done
echo "screenshots: $out/*.png"
