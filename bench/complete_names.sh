#!/usr/bin/env bash
# Time of one Tab on entry names in a pack of 200,000 entries: the bash completion calls
# `zrk __complete`, which streams the directory. Measured through the completion function
# itself (what the user waits for) and for zrk alone, at the top, one folder down and at a
# file level.
# Usage: bench/complete_names.sh [path/to/zrk] [entries]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=${1:-$here/../build/src/cli/zrk}
zrk=$(cd "$(dirname "$zrk")" && pwd)/$(basename "$zrk")
count=${2:-200000}
work=${BENCH_DIR:-/tmp/zrk-bench}
mkdir -p "$work"
pack="$work/names-$count.zrk"
[ -f "$pack" ] || python3 "$here/make_big_pack.py" "$pack" "$count"
"$zrk" list "$pack" >/dev/null # warm the page cache
completion=$here/../data/completions/zrk.bash
for prefix in "" "data/" "data/ui/" "data/ui/sub001/"; do
  best=""
  for run in 1 2 3 4 5; do
    start=$(date +%s.%N)
    n=$(PATH=$(dirname "$zrk"):$PATH bash -c '
      _init_completion() {
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
        cur=${COMP_WORDS[cword]} prev=${COMP_WORDS[cword - 1]}
      }
      _filedir() { :; }
      . "$1"
      COMP_WORDS=(zrk cat "$2" "$3") COMP_CWORD=3
      _zrk zrk "$3" "$2"
      echo ${#COMPREPLY[@]}' _ "$completion" "$pack" "$prefix" 2>/dev/null)
    end=$(date +%s.%N)
    best="$best$(echo "$end - $start" | bc)"$'\n'
  done
  median=$(printf '%s' "$best" | sort -n | sed -n 3p)
  alone=$( { /usr/bin/time -f "%e" "$zrk" __complete "$pack" "$prefix" >/dev/null; } 2>&1 | tail -1)
  printf 'Tab after "%s": %s candidates, median %s s (zrk alone %s s)\n' "$prefix" "$n" "$median" "$alone"
done
