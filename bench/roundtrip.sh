#!/usr/bin/env bash
# Side-by-side figures for the round trip, medians of RUNS runs with CPU time:
#   diff  zrk diff of two 500 MB mixed-corpus packs that differ in 1 % of their entries,
#         against cmp of two equal files of the same pack, and against zrk unpack of both
#         packs followed by diff -r of the two folders
#   sync  zrk sync of a freshly unpacked mixed corpus in which 200 files changed, with the
#         bytes the pack grew by against the stored size of the 200 new bodies
# Usage: bench/roundtrip.sh [path/to/zrk] [job...]     environment: BENCH_DIR, RUNS (default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=$(realpath "${1:-$here/../build/src/cli/zrk}")
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(sync diff)
work=${BENCH_DIR:-/tmp/zrk-bench}
runs=${RUNS:-5}
mkdir -p "$work"
cd "$work"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# time_runs LABEL PREPARE COMMAND: runs PREPARE (untimed) then COMMAND, RUNS times, and prints
# the median wall time and the median CPU time (user + system) of COMMAND.
time_runs() {
  local label=$1 prepare=$2 command=$3 i
  local out=()
  for ((i = 0; i < runs; i++)); do
    sh -c "$prepare" >/dev/null 2>&1
    /usr/bin/time -f '%e %U %S' -o "$work/time.txt" sh -c "$command" >/dev/null 2>&1 || true
    out+=("$(tail -1 "$work/time.txt")")
  done
  printf '%s\n' "${out[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
wall = statistics.median(r[0] for r in rows)
cpu = statistics.median(r[1] + r[2] for r in rows)
print("  %-40s median %7.3f s wall (%.3f-%.3f)  cpu %7.3f s" % (
    sys.argv[1], wall, min(r[0] for r in rows), max(r[0] for r in rows), cpu))' "$label"
}

# The corpus, its pack, a fresh unpack of it with 200 files changed, and the pack synced from
# that folder: the second pack of the diff, which differs from the first in 1 % of entries.
[ -d mixed ] || { python3 "$here/make_corpus.py" mixed mixed.tmp && mv mixed.tmp mixed; }
[ -f rt-old.zrk ] || "$zrk" create -q rt-old.zrk mixed
if [ ! -d rt-edited ]; then
  rm -rf rt-edited.tmp
  "$zrk" unpack -q rt-old.zrk -o rt-edited.tmp
  # Every 100th file in path order gets a new line at its end: 200 of 20,000.
  find rt-edited.tmp -type f | LC_ALL=C sort | awk 'NR % 100 == 0' | head -200 |
    while IFS= read -r f; do printf 'edited for the benchmark\n' >>"$f"; done
  mv rt-edited.tmp rt-edited
fi
files=$(find rt-edited -type f | wc -l)
echo "corpus: $(du -sh mixed | cut -f1), $files files; pack $(du -h rt-old.zrk | cut -f1)"

for job in "${jobs[@]}"; do
  case $job in
    sync)
      echo "sync of the unpacked corpus with 200 changed files"
      time_runs "zrk sync" "cp rt-old.zrk rt-sync.zrk && sync" "$zrk sync -q rt-sync.zrk rt-edited"
      before=$(stat -c %s rt-old.zrk)
      after=$(stat -c %s rt-sync.zrk)
      changed=$({ "$zrk" diff rt-old.zrk rt-sync.zrk || true; } | wc -l)
      stored=$("$zrk" list --json rt-sync.zrk | python3 -c '
import json, sys
print(sum(e["storedSize"] for e in json.load(sys.stdin) if e["bodyOffset"] >= '"$before"'))')
      echo "  entries changed: $changed; pack grew by $((after - before)) bytes; the new bodies hold $stored"
      "$zrk" diff -q rt-sync.zrk rt-edited && echo "  diff of the pack and the folder afterwards: equal" ;;
    diff)
      [ -f rt-new.zrk ] || { cp rt-old.zrk rt-new.zrk && "$zrk" sync -q rt-new.zrk rt-edited; }
      [ -f rt-copy.zrk ] || cp rt-old.zrk rt-copy.zrk
      echo "diff of two packs differing in $({ "$zrk" diff rt-old.zrk rt-new.zrk || true; } | wc -l) of $files entries"
      time_runs "zrk diff" "true" "$zrk diff -q rt-old.zrk rt-new.zrk"
      time_runs "cmp of two equal packs" "true" "cmp rt-old.zrk rt-copy.zrk"
      time_runs "zrk unpack both + diff -r" "rm -rf rt-a rt-b" \
        "$zrk unpack -q rt-old.zrk -o rt-a && $zrk unpack -q rt-new.zrk -o rt-b && diff -r -q rt-a rt-b"
      rm -rf rt-a rt-b ;;
  esac
done
