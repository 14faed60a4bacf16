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
#   tar      tar -x of the mixed corpus (a tar made once of its folder) into the mount of an
#            empty pack, against zrk create -j 1 of the same folder
#   rsync    rsync -a of a copy of the mixed corpus, taken through the mount with cp -a and
#            with 200 of its files changed, into the mount of the mixed pack, against zrk sync
#            of the same folder; each run on a fresh copy of the pack (cp -p, so that the pack's
#            time, which the mount may show, is the one the copy was taken at)
#   race     bench/rewrite_loop.py rewriting one file of the mount (O_TRUNC, 12 KB, close) for
#            RACE_SECONDS (default 10) per phase while zrk compact, replace, sync, mv + rm and
#            add change other entries of the same pack; counts the closes that fail
# Each timing is the median of RUNS runs (default 5), wall time from /usr/bin/time; tar takes
# from half a minute to a minute a run through the mount, so it makes SLOW_RUNS runs (default 1).
# The last lines are a table (job | mount | zrk | ratio | target) for bench/README.md.
# Usage: bench/mount.sh [path/to/zrk] [job...]
# Environment: BENCH_DIR (default /tmp/zrk-bench, about 3 GB with every job), RUNS, SLOW_RUNS,
# RACE_SECONDS. Needs python3, GNU time, tar, rsync.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zrk=$(realpath "${1:-$here/../build/src/cli/zrk}")
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(ready find cat cp save memory)
work=${BENCH_DIR:-/tmp/zrk-bench}
runs=${RUNS:-5}
slow=${SLOW_RUNS:-1}
race_seconds=${RACE_SECONDS:-10}
mkdir -p "$work"
cd "$work"
mnt=$work/mnt
mkdir -p "$mnt"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine: $(nproc) cores, load $load_start"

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
# One line of the table printed at the end: job, mount, zrk, ratio, target.
rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }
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

# The mixed corpus's files, by their paths below the corpus folder (which are also their
# paths in the mount), in a fixed order.
corpus_files() {
  mixed_pack >/dev/null
  (cd mixed && find . -type f | LC_ALL=C sort | sed 's|^\./||')
}

# What bench/rewrite_loop.py printed: the value of `key`.
field() { tr ' ' '\n' <"$1" | awk -F= -v k="$2" '$1 == k {print $2}'; }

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
      echo "ready, 200,000 entries: mount until ls answers $t s (target < 0.3 s)"
      row "mount a 200,000-entry pack until \`ls\` answers" "$t s" "" "" "< 0.3 s" ;;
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
      echo "find, 200,000 entries: find -type f through the mount $a s (first run $first s), zrk list $b s: $(ratio "$a" "$b") (target within 2x); find over the same files on tmpfs $c s: $(ratio "$a" "$c")"
      row "\`find -type f \\| wc -l\`, 200,000 entries" "$a s (first run $first s; tmpfs $c s)" "\`zrk list \\| wc -l\` $b s" "$(ratio "$a" "$b")" "within 2x" ;;
    cat)
      pack=$(mixed_pack)
      out=/dev/shm/zrk-bench-unpack
      a=$(BEFORE="'$zrk' mount '$pack' '$mnt'" AFTER=unmount \
        median_of "find '$mnt' -type f -exec cat {} + >/dev/null")
      b=$(BEFORE="rm -rf $out" median_of "'$zrk' -q unpack -j 1 '$pack' -o $out")
      rm -rf "$out"
      echo "cat, mixed corpus ($(find mixed/ -type f | wc -l) files): cat through the mount $a s, unpack -j 1 to tmpfs $b s: $(ratio "$a" "$b") (target within 1.5x)"
      row "\`cat\` of every file of the mixed corpus" "$a s" "\`zrk unpack -j 1\` into tmpfs $b s" "$(ratio "$a" "$b")" "within 1.5x" ;;
    cp)
      pack=$(mixed_pack)
      cp "$pack" cp-test.zrk
      ten_mb
      "$zrk" mount cp-test.zrk "$mnt"
      a=$(median_of "cp ten.bin $mnt/cp-\$(date +%s%N).bin")
      unmount
      b=$(median_of "'$zrk' -q add cp-test.zrk add-\$(date +%s%N).bin ten.bin")
      rm -f cp-test.zrk
      echo "cp, 10 MB file into the mixed pack: cp into the mount $a s, zrk add $b s: $(ratio "$a" "$b") (target within 2x)"
      row "\`cp\` of a 10 MB file into the mount" "$a s" "\`zrk add\` $b s" "$(ratio "$a" "$b")" "within 2x" ;;
    save)
      ten_mb
      rm -rf save-src save-test.zrk && mkdir -p save-src/data && cp ten.bin save-src/data/saved.bin
      "$zrk" -q create save-test.zrk save-src
      "$zrk" mount save-test.zrk "$mnt"
      a=$(BEFORE="cp ten.bin '$mnt/data/.saved.swp'" median_of "mv '$mnt/data/.saved.swp' '$mnt/data/saved.bin'")
      b=$(median_of "cp ten.bin '$mnt/data/saved.bin'")
      unmount
      rm -rf save-src save-test.zrk
      echo "save, 10 MB file: the editor's rename over the old file $a s (after its write); cp over the old file $b s"
      row "an editor's save of a 10 MB file: the rename over the old file" "$a s (cp over the old file $b s)" "" "" "" ;;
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
      echo "memory, 1,000,000 entries idle: $((rss / 1024)) MiB resident, peak $((hwm / 1024)) MiB (target < 150 MiB)"
      row "memory of a mounted 1,000,000-entry pack, idle after \`ls\`" "$((rss / 1024)) MiB resident, peak $((hwm / 1024)) MiB" "" "" "< 150 MiB" ;;
    tar)
      pack=$(mixed_pack)
      # Made once: the corpus's folders at the top of the tar, as a mod's archive holds them.
      [ -s mixed.tar ] || { (cd mixed && tar -cf ../mixed.tar.tmp -- *) && mv mixed.tar.tmp mixed.tar; }
      rm -rf empty-dir && mkdir empty-dir
      a=$(runs=$slow BEFORE="rm -f tar-run.zrk && '$zrk' -q create tar-run.zrk empty-dir && '$zrk' mount tar-run.zrk '$mnt'" \
        AFTER=unmount median_of "tar -xf mixed.tar -C '$mnt' 2>'$work/tar.err'; echo \$? >'$work/tar.status'")
      b=$(runs=$slow BEFORE="rm -f create-run.zrk" median_of "'$zrk' -q create -j 1 create-run.zrk mixed")
      # What the last run through the mount left: tar's exit status, its complaints, and
      # whether the pack holds what zrk create made of the same folder.
      status=$(cat tar.status)
      complaints=$(grep -c . tar.err || true)
      entries=$("$zrk" list tar-run.zrk | wc -l)
      same=$("$zrk" -q diff tar-run.zrk create-run.zrk >/dev/null 2>&1 && echo "the same entries as zrk create's" || echo "NOT the entries zrk create made")
      first=$(head -1 tar.err)
      rm -f tar-run.zrk create-run.zrk
      echo "tar, mixed corpus ($(find mixed/ -type f | wc -l) files, tar $(($(stat -c %s mixed.tar) / 1000000)) MB): tar -x into an empty mount $a s, zrk create -j 1 $b s: $(ratio "$a" "$b") (target within 1.5x); tar exit $status, $complaints lines on stderr${first:+ (first: $first)}; pack of $entries entries, $same"
      row "\`tar -x\` of the mixed corpus into an empty pack" "$a s (tar exit $status, $complaints complaints; $entries entries, $same)" "\`zrk create -j 1\` $b s" "$(ratio "$a" "$b")" "within 1.5x" ;;
    rsync)
      pack=$(mixed_pack)
      # Made once: the corpus as a user copies it out of the mount (times and modes
      # included; a writable mount, as the runs use), with every 100th file changed by a line
      # at its end.
      if [ ! -d rsync-src ]; then
        rm -rf rsync-src.tmp
        cp -p "$pack" rsync-copy.zrk
        "$zrk" mount rsync-copy.zrk "$mnt"
        cp -a "$mnt/." rsync-src.tmp
        unmount
        rm -f rsync-copy.zrk
        (cd rsync-src.tmp && find . -type f | LC_ALL=C sort | awk 'NR % 100 == 0') |
          while IFS= read -r f; do echo "changed=1" >>"rsync-src.tmp/$f"; done
        mv rsync-src.tmp rsync-src
      fi
      changed=$("$zrk" diff "$pack" rsync-src 2>/dev/null | grep -c '^[ADM] ' || true)
      a=$(BEFORE="cp -p '$pack' rsync-run.zrk && '$zrk' mount rsync-run.zrk '$mnt'" AFTER=unmount \
        median_of "rsync -a --stats rsync-src/ '$mnt/' >'$work/rsync.out' 2>'$work/rsync.err'; echo \$? >'$work/rsync.status'")
      b=$(BEFORE="cp -p '$pack' sync-run.zrk" median_of "'$zrk' -q sync sync-run.zrk rsync-src")
      status=$(cat rsync.status)
      complaints=$(grep -c . rsync.err || true)
      sent=$(awk -F': ' '/Number of regular files transferred/ {gsub(",", "", $2); print $2}' rsync.out)
      first=$(head -1 rsync.err)
      left=$("$zrk" diff rsync-run.zrk rsync-src 2>/dev/null | grep -c '^[ADM] ' || true)
      synced=$("$zrk" diff sync-run.zrk rsync-src 2>/dev/null | grep -c '^[ADM] ' || true)
      rm -f rsync-run.zrk sync-run.zrk
      echo "rsync, $changed of $(find rsync-src -type f | wc -l) files changed: rsync -a into the mount $a s, zrk sync $b s: $(ratio "$a" "$b") (target within 2x); rsync exit $status, ${sent:-?} files sent, $complaints lines on stderr${first:+ (first: $first)}; entries still differing from the folder: $left after rsync, $synced after zrk sync"
      row "\`rsync -a\` of the mixed corpus with $changed files changed" "$a s (rsync exit $status, ${sent:-?} files sent, $complaints complaints; $left entries still differ)" "\`zrk sync\` $b s ($synced differ)" "$(ratio "$a" "$b")" "within 2x" ;;
    race)
      pack=$(mixed_pack)
      mapfile -t files < <(corpus_files)
      target=${files[0]}
      cp -p "$pack" race.zrk
      # The folder that the sync phase syncs: three other entries, changed in turn.
      rm -rf race-sync && mkdir -p race-sync
      for f in "${files[@]:1:3}"; do mkdir -p "race-sync/$(dirname "$f")" && cp "mixed/$f" "race-sync/$f"; done
      "$zrk" mount race.zrk "$mnt" 2>race-mount.err
      : >race-zrk.err
      moved=100
      for phase in compact replace sync mv add; do
        python3 "$here/rewrite_loop.py" "$mnt/$target" "$race_seconds" >race.out &
        loop=$!
        rounds=0 failed=0 began=$SECONDS
        while kill -0 "$loop" 2>/dev/null; do
          printf 'round %d of %s\n' "$rounds" "$phase" >race-body.bin
          case $phase in
            # A second between compactions: run back to back, each one holds the pack's lock
            # most of the time and the next takes it again at once (the lock is not fair), so
            # that every other writer, zrk replace as much as the mount, waits until it gives up.
            compact) "$zrk" -q compact race.zrk 2>>race-zrk.err || failed=$((failed + 1)); sleep 1 ;;
            replace) "$zrk" -q replace race.zrk "${files[1 + rounds % 50]}" race-body.bin 2>>race-zrk.err || failed=$((failed + 1)) ;;
            sync)
              f=${files[1 + rounds % 3]}
              echo "round=$rounds" >>"race-sync/$f"
              "$zrk" -q sync race.zrk race-sync 2>>race-zrk.err || failed=$((failed + 1)) ;;
            mv)
              f=${files[moved]}
              moved=$((moved + 1))
              { "$zrk" -q mv race.zrk "$f" "$f.moved" && "$zrk" -q rm race.zrk "$f.moved"; } 2>>race-zrk.err || failed=$((failed + 1)) ;;
            add) "$zrk" -q add race.zrk "..\\race\\new_$rounds.txt" race-body.bin 2>>race-zrk.err || failed=$((failed + 1)) ;;
          esac
          rounds=$((rounds + 1))
        done
        wait "$loop" || true
        took=$((SECONDS - began))
        closes=$(field race.out closes)
        bad=$(field race.out failed_closes)
        other=$(($(field race.out failed_opens) + $(field race.out failed_writes)))
        errors=$(field race.out errors)
        slowest=$(field race.out slowest_close)
        what=$([ "$phase" = mv ] && echo "mv + rm" || echo "$phase")
        echo "race, zrk $what, $took s: $closes closes of $target, $bad failed, $other failed opens or writes (errors: $errors), slowest open $(field race.out slowest_open) s, slowest close $slowest s; $rounds rounds of zrk $what, $failed failed"
        extra=""
        [ "$other" = 0 ] || extra=", $other failed opens or writes"
        row "race: rewriting one file while \`zrk $what\` changes others" "$closes closes in $took s, $bad failed$extra (errors: $errors); slowest close $slowest s" "$rounds rounds of $what, $failed failed" "" "0 failed closes"
      done
      unmount
      verified=$("$zrk" -q verify race.zrk >/dev/null 2>&1 && echo "verifies" || echo "does NOT verify")
      echo "race: the pack $verified afterwards; lines zrk wrote on stderr: $(grep -c . race-zrk.err || true), the mount: $(grep -c . race-mount.err || true)"
      sed -n 1,3p race-zrk.err race-mount.err
      rm -f race.zrk race-body.bin ;;
    *) echo "unknown job $job" >&2; exit 2 ;;
  esac
done

echo
echo "Measured $(date '+%-d %B %H:%M') with $zrk built $(date -r "$zrk" '+%-d %B %H:%M') (the tree: $(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo '?')): $(nproc) cores, load $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end; medians of $runs runs ($slow for tar), wall time."
echo
echo "| job | mount | zrk | ratio | target |"
echo "|---|---|---|---|---|"
[ ${#rows[@]} -eq 0 ] || printf '%s\n' "${rows[@]}"
