#!/usr/bin/env bash
# Unpack time of one pack by two zrk builds, run in turns so that both meet the same load:
# wall and CPU (user + system) seconds of each run, then the medians. For a change to the
# export engine, e.g. the link-safe walk of output folders.
# Usage: bench/unpack_ab.sh PACK ZRK_BEFORE ZRK_AFTER [RUNS]     environment: OUT (work folder)
set -euo pipefail
pack=$1 before=$2 after=$3 runs=${4:-5}
out=${OUT:-/tmp/zrk-unpack-ab}
declare -A wall cpu
for ((i = 1; i <= runs; i++)); do
  for which in before after; do
    rm -rf "$out" && mkdir -p "$out"
    sync
    bin=${!which}
    /usr/bin/time -f "%e %U %S" -o "$out.time" "$bin" unpack "$pack" -o "$out/x" >/dev/null
    read -r e u s <"$out.time"
    wall[$which]+="$e "
    cpu[$which]+="$(echo "$u + $s" | bc) "
    echo "run $i $which: wall $e s, cpu $(echo "$u + $s" | bc) s"
  done
done
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for which in before after; do
  echo "$which: median wall $(echo "${wall[$which]}" | median) s, median cpu $(echo "${cpu[$which]}" | median) s"
done
rm -rf "$out" "$out.time"
