#!/usr/bin/env bash
# Makes the demo pack OUT/Data.zrk with the given zrk binary, from content made here.
set -euo pipefail
zrk=$1
out=$2
src="$out/content"
rm -rf "$src"
mkdir -p "$src/data/config" "$src/data/ui" "$src/data/sound" "$src/data/text"
printf '[窗口]\r\n宽度=1024\r\n高度=768\r\n[声音]\r\n音量=80\r\n' | iconv -f UTF-8 -t GBK > "$src/data/config/game.ini"
printf '<?xml version="1.0" encoding="GBK"?>\r\n<items>\r\n  <item id="1" name="铁剑"/>\r\n  <item id="2" name="木盾"/>\r\n</items>\r\n' | iconv -f UTF-8 -t GBK > "$src/data/config/items.xml"
printf '欢迎来到维尔玛大陆！\r\nWelcome to Vellmar.\r\n' | iconv -f UTF-8 -t GBK > "$src/data/text/welcome.txt"
printf 'readme without an extension\n' > "$src/data/text/readme"
for i in $(seq 1 40); do
  printf 'npc_%03d=%d\r\n' "$i" "$((i * 37 % 101))" >> "$src/data/config/npc.ini"
done
# Images and sounds, when the tools that make them are there.
if [ -f "$(dirname "$0")/make-demo-media.sh" ]; then
  bash "$(dirname "$0")/make-demo-media.sh" "$src" || echo "demo media skipped" >&2
fi
# The game's own packs keep the case of names such as LOGO.PNG; so does the demo.
"$zrk" create -q --force --keep-case "$out/Data.zrk" "$src"
