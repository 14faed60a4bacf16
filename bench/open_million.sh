#!/usr/bin/env bash
# Time and peak memory to open a pack of a million entries and list it with `zrk list`.
# Usage: bench/open_million.sh [path/to/zrk] [entries]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=${1:-$here/../build/src/cli/zrk}
count=${2:-1000000}
work=${BENCH_DIR:-/tmp/zrk-bench}
mkdir -p "$work"
pack="$work/million-$count.zrk"
[ -f "$pack" ] || python3 "$here/make_big_pack.py" "$pack" "$count"
"$zrk" list "$pack" > /dev/null   # warm the page cache: we measure the program, not the disk
for cmd in "list" "list --json" "info" "find"; do
  args=($cmd)
  [ "${args[0]}" = find ] && args+=("$pack" "界面") || args+=("$pack")
  best=""
  for run in 1 2 3 4 5; do
    out=$( { /usr/bin/time -f "%e %M" "$zrk" "${args[@]}" > /dev/null; } 2>&1 | tail -1)
    best="$best$out"$'\n'
  done
  median=$(printf '%s' "$best" | sort -n | sed -n 3p)
  printf '%-12s %d entries: median %s s, peak RSS %s KiB\n' "$cmd" "$count" ${median}
done
