#!/usr/bin/env bash
# Time from "载入Data" to "载入完成" in the viewer (offscreen) for a generated pack with
# remarks, and the process's peak memory; then find all over the loaded table and arrow-key
# stepping through the list. Usage: bench/viewer_load.sh [build] [entries] [remarks]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
count=${2:-200000}
remarks=${3:-10000}
work=${BENCH_DIR:-/tmp/zrk-bench}
mkdir -p "$work"
pack="$work/million-$count.zrk"
[ -f "$pack" ] || python3 "$here/make_big_pack.py" "$pack" "$count"
cat "$pack" >/dev/null  # warm the page cache
for run in 1 2 3 4 5; do
  QT_QPA_PLATFORM=offscreen "$build/bench/viewer_load_bench" "$pack" "$remarks" | grep -v "^status"
done
