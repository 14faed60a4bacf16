#!/usr/bin/env bash
# Figures for zrk mount beside the zrk commands that do the same job, in one run:
#   ready    zrk mount of a 200,000-entry pack until `ls` of its top folder answers
#   find     find FOLDER -type f | wc -l over 200,000 entries, against zrk list | wc -l, and
#            against find over the same files unpacked on tmpfs (/dev/shm)
#   cat      cat of every file of the mixed corpus through the mount, against
#            zrk unpack -j 1 of the same pack into tmpfs (/dev/shm)
#   cp       cp of a 10 MB file into the mount, against zrk add of the same file
#   save     an editor's save of a 10 MB file (written anew, renamed over the old one): the
#            rename alone, beside cp over the old file
#   memory   resident memory of the mount of a 1,000,000-entry pack, idle after ls
# Each timing is the median of RUNS runs (default 5), wall time from /usr/bin/time.
# Usage: bench/mount.sh [path/to/zrk] [job...]     environment: BENCH_DIR, RUNS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=$(realpath "${1:-$here/../build/src/cli/zrk}")
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(ready find cat cp save memory)
work=${BENCH_DIR:-/tmp/zrk-bench}
runs=${RUNS:-5}
mkdir -p "$work"
cd "$work"
mnt=$work/mnt
mkdir -p "$mnt"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

unmount() { fusermount3 -u -z "$mnt" 2>/dev/null || true; sleep 0.2; }
trap unmount EXIT

# median of the wall times (seconds) of running "$@" RUNS times; BEFORE runs untimed first.
median_of() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    [ -n "${BEFORE:-}" ] && eval "$BEFORE"
    /usr/bin/time -f %e -o "$work/time" bash -c "$*" >/dev/null
    times+=("$(cat "$work/time")")
    [ -n "${AFTER:-}" ] && eval "$AFTER"
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
ratio() { python3 -c "import sys; a, b = map(float, sys.argv[1:]); print('%.2fx' % (a / b if b else 0))" "$1" "$2"; }
big_pack() {
  [ -f "million-$1.zrk" ] || python3 "$here/make_big_pack.py" "million-$1.zrk" "$1"
  echo "million-$1.zrk"
}
mixed_pack() {
  if [ ! -f mixed.zrk ]; then
    [ -d mixed ] || { python3 "$here/make_corpus.py" mixed mixed.tmp && mv mixed.tmp mixed; }
    "$zrk" -q create mixed.zrk mixed
  fi
  echo mixed.zrk
}

# 10 MB of the corpus's own files, so that it packs as game data does.
ten_mb() {
  [ -d mixed ] || { python3 "$here/make_corpus.py" mixed mixed.tmp && mv mixed.tmp mixed; }
  [ -s ten.bin ] || (find mixed/ -type f | sort | head -2000 | xargs cat 2>/dev/null | head -c 10000000 >ten.bin) || true
}

for job in "${jobs[@]}"; do
  case $job in
    ready)
      pack=$(big_pack 200000)
      t=$(AFTER=unmount median_of "'$zrk' mount '$pack' '$mnt' && ls '$mnt'")
      echo "ready, 200,000 entries: mount until ls answers $t s (target < 0.3 s)" ;;
    find)
      pack=$(big_pack 200000)
      "$zrk" mount "$pack" "$mnt"
      first=$(runs=1 median_of "find '$mnt' -type f | wc -l")
      a=$(median_of "find '$mnt' -type f | wc -l")
      unmount
      b=$(median_of "'$zrk' list '$pack' | wc -l")
      # The same files on tmpfs: what find itself costs on this machine, with no FUSE at all.
      out=/dev/shm/zrk-bench-find
      rm -rf "$out" && "$zrk" -q unpack "$pack" -o "$out"
      c=$(median_of "find '$out' -type f | wc -l")
      rm -rf "$out"
      echo "find, 200,000 entries: find -type f through the mount $a s (first run $first s), zrk list $b s: $(ratio "$a" "$b") (target within 2x); find over the same files on tmpfs $c s: $(ratio "$a" "$c")" ;;
    cat)
      pack=$(mixed_pack)
      out=/dev/shm/zrk-bench-unpack
      a=$(BEFORE="'$zrk' mount '$pack' '$mnt'" AFTER=unmount \
        median_of "find '$mnt' -type f -exec cat {} + >/dev/null")
      b=$(BEFORE="rm -rf $out" median_of "'$zrk' -q unpack -j 1 '$pack' -o $out")
      rm -rf "$out"
      echo "cat, mixed corpus ($(find mixed/ -type f | wc -l) files): cat through the mount $a s, unpack -j 1 to tmpfs $b s: $(ratio "$a" "$b") (target within 1.5x)" ;;
    cp)
      pack=$(mixed_pack)
      cp "$pack" cp-test.zrk
      ten_mb
      "$zrk" mount cp-test.zrk "$mnt"
      a=$(median_of "cp ten.bin $mnt/cp-\$(date +%s%N).bin")
      unmount
      b=$(median_of "'$zrk' -q add cp-test.zrk add-\$(date +%s%N).bin ten.bin")
      rm -f cp-test.zrk
      echo "cp, 10 MB file into the mixed pack: cp into the mount $a s, zrk add $b s: $(ratio "$a" "$b") (target within 2x)" ;;
    save)
      ten_mb
      rm -rf save-src save-test.zrk && mkdir -p save-src/data && cp ten.bin save-src/data/saved.bin
      "$zrk" -q create save-test.zrk save-src
      "$zrk" mount save-test.zrk "$mnt"
      a=$(BEFORE="cp ten.bin '$mnt/data/.saved.swp'" median_of "mv '$mnt/data/.saved.swp' '$mnt/data/saved.bin'")
      b=$(median_of "cp ten.bin '$mnt/data/saved.bin'")
      unmount
      rm -rf save-src save-test.zrk
      echo "save, 10 MB file: the editor's rename over the old file $a s (after its write); cp over the old file $b s" ;;
    memory)
      pack=$(big_pack 1000000)
      "$zrk" mount -f "$pack" "$mnt" &
      pid=$!
      for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
      ls "$mnt" >/dev/null
      ls "$mnt/data" >/dev/null
      sleep 1
      rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
      hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
      unmount
      wait "$pid" || true
      echo "memory, 1,000,000 entries idle: $((rss / 1024)) MiB resident, peak $((hwm / 1024)) MiB (target < 150 MiB)" ;;
    *) echo "unknown job $job" >&2; exit 2 ;;
  esac
done
