#!/usr/bin/env bash
# zrk create -j 2 against -j 1 on the mixed corpus (make_corpus.py), runs interleaved, with
# the medians of wall and CPU time, the speed-up, and a check that both packs are the same
# byte for byte. Needs only /usr/bin/time.
# Usage: bench/create_jobs.sh [path/to/zrk]   environment: BENCH_DIR (default /tmp/zrk-bench),
#                                              RUNS (default 3), JOBS (default "1 2")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=$(realpath "${1:-$here/../build/src/cli/zrk}")
work=${BENCH_DIR:-/tmp/zrk-bench}
runs=${RUNS:-3}
read -r -a jobs <<<"${JOBS:-1 2}"
mkdir -p "$work"
cd "$work"
[ -d mixed ] || { python3 "$here/make_corpus.py" mixed mixed.tmp && mv mixed.tmp mixed; }
rm -f times.txt
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "corpus: $(du -sh mixed | cut -f1), $(find mixed -type f | wc -l) files"
find mixed -type f -exec cat {} + >/dev/null  # warm the cache
for ((r = 0; r < runs; r++)); do
  for j in "${jobs[@]}"; do
    rm -f "c$j.zrk"
    /usr/bin/time -f "%e %U %S" -o t.txt "$zrk" create -q -j "$j" "c$j.zrk" mixed
    echo "$j $(tail -n 1 t.txt)" >>times.txt
  done
done
python3 - "${jobs[@]}" <<'PY'
import statistics, sys
rows = [l.split() for l in open("times.txt")]
base = None
for j in sys.argv[1:]:
    wall = statistics.median(float(r[1]) for r in rows if r[0] == j)
    cpu = statistics.median(float(r[2]) + float(r[3]) for r in rows if r[0] == j)
    base = base or wall
    print("  -j %-3s median %7.2f s wall, %7.2f s CPU, %.2fx the first" % (j, wall, cpu, base / wall))
PY
rm -f times.txt t.txt
first=${jobs[0]}
for j in "${jobs[@]}"; do cmp -s "c$first.zrk" "c$j.zrk" || echo "  -j $j: the pack differs from -j $first" >&2; done
