#!/usr/bin/env bash
# Side-by-side figures for the pack operations against the tools a user would compare them
# with, as hyperfine medians with CPU time:
#   create   zrk create (all cores, and -j 1) against zip -6 -r, on the mixed corpus
#   list     zrk list against bench/min_lister.c (a minimal C lister: one buffer, raw names)
#   find     zrk find against the same program's memmem scan of the raw names
#   compact  zrk compact of a 300 MB pack with 30 % dead bytes against cp of the same file,
#            and against cp followed by sync of the copy (compact makes its new file durable
#            before it links it over the pack; cp alone leaves it in the page cache)
# Usage: bench/pack_ops.sh [path/to/zrk] [job...]     environment: BENCH_DIR, RUNS (default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=$(realpath "${1:-$here/../build/src/cli/zrk}")
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(create list find compact)
work=${BENCH_DIR:-/tmp/zrk-bench}
runs=${RUNS:-5}
for tool in hyperfine zip cc python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install hyperfine zip gcc)" >&2; exit 1; }
done
mkdir -p "$work"
cd "$work"
cc -O2 -o min_lister "$here/min_lister.c"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

report() {  # label: prints each command's median, CPU time and ratio to the first
  python3 - "$work/$1.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for r in results:
    print("  %-44s median %8.3f s  cpu %7.3f s  %5.2fx" % (
        r["command"], r["median"], r["user"] + r["system"], r["median"] / base))
PY
}

for job in "${jobs[@]}"; do
  case $job in
    create)
      [ -d mixed ] || { python3 "$here/make_corpus.py" mixed mixed.tmp && mv mixed.tmp mixed; }
      echo "create, mixed corpus ($(du -sh mixed | cut -f1), $(find mixed -type f | wc -l) files)"
      hyperfine -N --style none --runs "$runs" --warmup 1 \
        --prepare "rm -f c.zrk c.zip" --export-json "$work/create.json" \
        -n "zrk create" "$zrk create c.zrk mixed" \
        -n "zrk create -j 1" "$zrk create -j 1 c.zrk mixed" \
        -n "zip -6 -r" "sh -c 'cd mixed && zip -6 -r -q ../c.zip .'" >/dev/null
      report create ;;
    list | find)
      for count in 200000 1000000; do
        pack="million-$count.zrk"
        [ -f "$pack" ] || python3 "$here/make_big_pack.py" "$pack" "$count"
        if [ "$job" = list ]; then
          a=("$zrk list $pack" "./min_lister $pack")
        else
          a=("$zrk find $pack 界面" "./min_lister $pack 界面")
        fi
        echo "$job, $count entries"
        hyperfine -N --style none --runs "$runs" --warmup 2 --output=null \
          --export-json "$work/$job.json" "${a[@]}" >/dev/null
        report "$job"
      done ;;
    compact)
      [ -f dead300.zrk ] || python3 "$here/make_dead_pack.py" dead300.zrk 300 30
      echo "compact, $(du -h dead300.zrk | cut -f1) pack, 30 % dead"
      hyperfine -N --style none --runs "$runs" \
        --prepare "sh -c 'cp dead300.zrk c1.zrk; rm -f c2.zrk; sync'" \
        --export-json "$work/compact.json" \
        -n "zrk compact" "$zrk compact -q c1.zrk" \
        -n "cp" "cp dead300.zrk c2.zrk" \
        -n "cp + sync" "sh -c 'cp dead300.zrk c2.zrk && sync c2.zrk'" >/dev/null
      report compact ;;
  esac
done
