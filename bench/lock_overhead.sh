#!/usr/bin/env bash
# What the pack lock and the check against the file cost on the common path: `zrk add` of a
# small file to a 200,000-entry pack, and `zrk unpack` of the mixed corpus, each with two
# builds of zrk side by side (one without the lock, one with it).
# Usage: bench/lock_overhead.sh ZRK_BEFORE ZRK_AFTER [WORKDIR]   (default WORKDIR /tmp/zrk-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
before=$1
after=$2
work=${3:-/tmp/zrk-bench}
mkdir -p "$work"
cd "$work"

[ -f big200k.zrk ] || python3 "$here/make_big_pack.py" big200k.zrk 200000
if [ ! -d mixed ]; then python3 "$here/make_corpus.py" mixed mixed.tmp && mv mixed.tmp mixed; fi
[ -f mixed.zrk ] || "$after" create mixed.zrk mixed >/dev/null
printf 'small file\r\n' >small.txt

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }

for label in before after; do
  bin=$before
  [ "$label" = after ] && bin=$after
  cp big200k.zrk "add-$label.zrk"
  adds=$(for i in $(seq 1 15); do seconds "$bin" add "add-$label.zrk" "..\\new\\$i.txt" small.txt; done | median)
  unpacks=$(for i in 1 2 3 4 5; do
    rm -rf "out-$label"
    seconds "$bin" unpack mixed.zrk -o "out-$label"
  done | median)
  echo "$label: zrk add (200,000 entries, median of 15) ${adds} s; zrk unpack mixed (median of 5) ${unpacks} s"
  rm -rf "out-$label" "add-$label.zrk"
done
