#!/usr/bin/env bash
# Side-by-side figures for zrk against unzip and bsdtar on the same files: unpacking, listing
# and finding, as medians of several whole-process runs (hyperfine) with their mean CPU time
# (user + system), and peak memory (/usr/bin/time). On a shared machine the CPU time is
# the steadier figure: wall time also counts the waits for a core. Makes the two corpora first when they are missing (bench/make_corpus.py),
# each as a pack (zrk create) and as a zip (zip -6). Ends with bench/open_million.sh.
# Usage: bench/compare.sh [path/to/zrk]      environment: BENCH_DIR, RUNS (default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=$(realpath "${1:-$here/../build/src/cli/zrk}")
work=${BENCH_DIR:-/tmp/zrk-bench}
runs=${RUNS:-5}
for tool in hyperfine zip unzip bsdtar /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install hyperfine zip unzip libarchive-tools time)" >&2; exit 1; }
done
mkdir -p "$work"
cd "$work"

for corpus in mixed tiny; do
  if [ ! -d "$corpus" ]; then
    echo "making the $corpus corpus" >&2
    python3 "$here/make_corpus.py" "$corpus" "$corpus.tmp" && mv "$corpus.tmp" "$corpus"
  fi
  [ -f "$corpus.zrk" ] || "$zrk" create "$corpus.zrk" "$corpus" >/dev/null
  [ -f "$corpus.zip" ] || (cd "$corpus" && zip -6 -r -q "../$corpus.zip" .)
done

# One hyperfine comparison; prints "name median-seconds" lines and keeps the JSON.
compare() {  # label prepare-command name command [name command ...]
  local label=$1 prepare=$2
  shift 2
  local args=()
  while [ $# -gt 0 ]; do args+=(-n "$1" "$2"); shift 2; done
  hyperfine -i --style none --runs "$runs" --warmup 1 ${prepare:+--prepare "$prepare"} \
    --export-json "$work/$label.json" "${args[@]}" >/dev/null
  python3 - "$work/$label.json" "$label" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for r in results:
    ratio = r["median"] / base
    print("%-13s %-20s median %7.3f s (%5.1fx zrk's)  cpu %6.2f s" %
          (sys.argv[2], r["command"], r["median"], ratio, r["user"] + r["system"]))
EOF
}

# Peak resident memory of one run, in MiB.
peak() {  # prepare-command command...
  eval "$1"
  shift
  /usr/bin/time -f "%M" "$@" >/dev/null 2>"$work/time.txt" || true
  echo "$(( $(tail -1 "$work/time.txt") / 1024 )) MiB"
}

out="$work/out"
clean="rm -rf $out && mkdir -p $out"
for corpus in mixed tiny; do
  mb=$(du -sm --apparent-size "$corpus" | cut -f1)
  echo "== $corpus: $(find "$corpus" -type f | wc -l) files, $mb MB =="
  compare "unpack-$corpus" "$clean" \
    "zrk unpack" "$zrk unpack $corpus.zrk -o $out" \
    "unzip -q -o" "unzip -q -o $corpus.zip -d $out" \
    "bsdtar -xf" "bsdtar -xf $corpus.zip -C $out"
  echo "peak memory: zrk unpack $(peak "$clean" "$zrk" unpack "$corpus.zrk" -o "$out")," \
    "unzip $(peak "$clean" unzip -q -o "$corpus.zip" -d "$out")," \
    "bsdtar $(peak "$clean" bsdtar -xf "$corpus.zip" -C "$out")"
done
rm -rf "$out"

echo "== tiny: list and find =="
compare "list-tiny" "" "zrk list" "$zrk list tiny.zrk" "unzip -l" "unzip -l tiny.zip"
compare "find-tiny" "" "zrk find" "$zrk find tiny.zrk text" "unzip -l '*text*'" \
  "unzip -l tiny.zip '*text*'"
echo "peak memory: zrk list $(peak : "$zrk" list tiny.zrk), unzip -l $(peak : unzip -l tiny.zip)"

if [ -x "$here/open_million.sh" ] || [ -f "$here/open_million.sh" ]; then
  echo "== a million entries =="
  bash "$here/open_million.sh" "$zrk"
fi
