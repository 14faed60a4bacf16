#!/usr/bin/env bash
# Peak memory of the viewer when the user picks an image entry of 1 MB that unpacks to 1 GiB
# of zeros (make_zero_bomb.py), with the image preview on.
# Usage: bench/zero_bomb.sh [build dir]      environment: BENCH_DIR (default /tmp/zrk-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
work=${BENCH_DIR:-/tmp/zrk-bench}
mkdir -p "$work"
[ -f "$work/zero_bomb.zrk" ] || python3 "$here/make_zero_bomb.py" "$work/zero_bomb.zrk"
/usr/bin/time -f "whole process: peak RSS %M KiB, %e s" \
  "$build/bench/preview_pick_bench" "$work/zero_bomb.zrk" 0
