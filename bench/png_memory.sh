#!/usr/bin/env bash
# Peak memory (and time) of `zrk extract --png -j 4` over a pack of 16 records sharing one
# 8192 x 8192 progressive JPEG (make_shared_jpeg_pack.py), each of which decodes into several
# hundred megabytes: with the default budget (a quarter of the machine's memory), with
# budgets of 3 GiB (two pictures at once) and 1 GiB (below one picture's need: each then runs
# alone), and with -j 1.
# Usage: bench/png_memory.sh [path/to/zrk]      environment: BENCH_DIR (default /tmp/zrk-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=$(realpath "${1:-$here/../build/src/cli/zrk}")
work=${BENCH_DIR:-/tmp/zrk-bench}
mkdir -p "$work"
cd "$work"
command -v convert >/dev/null || { echo "missing convert (apt-get install imagemagick)" >&2; exit 1; }
# Debian's ImageMagick policy allows 256 MiB of pixel cache: this picture needs more.
mkdir -p magick
printf '%s\n' '<policymap>' '<policy domain="resource" name="memory" value="4GiB"/>' \
  '<policy domain="resource" name="disk" value="8GiB"/>' '</policymap>' >magick/policy.xml
[ -f big8192.jpg ] ||
  MAGICK_CONFIGURE_PATH=$PWD/magick convert -size 8192x8192 xc:gray -interlace JPEG big8192.jpg
[ -f shared_jpeg.zrk ] || python3 "$here/make_shared_jpeg_pack.py" shared_jpeg.zrk big8192.jpg 16
echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "pack: $(stat -c %s shared_jpeg.zrk) bytes, 16 entries of one 8192 x 8192 progressive JPEG"
run() {  # label, then extra arguments
  local label=$1
  shift
  rm -rf png-out
  /usr/bin/time -f "%M %e" -o time.txt "$zrk" extract -q --png "$@" shared_jpeg.zrk -o png-out '*' ||
    true
  read -r rss wall < <(tail -n 1 time.txt)
  printf "  %-26s peak RSS %5d MiB, %6.1f s wall\n" "$label" "$((rss / 1024))" "$wall"
}
run "-j 4 (default budget)" -j 4
run "-j 4 --memory 3G" -j 4 --memory 3G
run "-j 4 --memory 1G" -j 4 --memory 1G
run "-j 1" -j 1
