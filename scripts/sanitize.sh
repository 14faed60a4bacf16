#!/usr/bin/env bash
# Runs the tests under AddressSanitizer + UndefinedBehaviorSanitizer (library, command line and
# viewer, the viewer on Qt's offscreen platform), and the threaded tests under
# ThreadSanitizer, each in a build folder of its own. Qt is not instrumented: the
# ThreadSanitizer suppressions in scripts/sanitizers/tsan.supp name only frames inside Qt's
# libraries (see the comments there). LeakSanitizer's suppressions name one system library
# (scripts/sanitizers/lsan.supp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-deps.sh"
supp=$root/scripts/sanitizers
jobs=${ZRK_SANITIZE_JOBS:-$(nproc)}
run() {  # kind build-dir ctest-args...
  local kind=$1 dir=$2
  shift 2
  # The AddressSanitizer build is also the Debug build of everything with CMake's default
  # generator (make, as Debian's packaging tools use; a folder made before keeps its own).
  # Warnings as errors are the viewer-off build's job in CI.
  local generator=(-G Ninja) werror=OFF
  if [ "$kind" = address ]; then generator=(); fi
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DZRK_BUILD_VIEWER=ON \
    -DZRK_SANITIZE="$kind" -DZRK_WERROR="$werror" >/dev/null
  # The programs the tests run; the benchmarks are left out.
  cmake --build "$dir" -j "$jobs" --target core_tests cli_tests zrk viewer_tests zrkview demo_pack
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900 "$@")
}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp
# The screenshot test under Xvfb and the end-to-end smoke test drive the X11 stack and the
# real program from outside; they run in the plain test run only.
run address "${ZRK_ASAN_DIR:-$root/build-asan}" -E "${ZRK_ASAN_EXCLUDE:-xvfb|e2e}"
# Tests whose names say they use threads: readers, the export engine, the loaders, the
# search, and the viewer's list loading, search, export and unpack-all.
run thread "${ZRK_TSAN_DIR:-$root/build-tsan}" \
  -R "${ZRK_TSAN_TESTS:-Thread|Export|Unpack|Verify|Loader|LoadTest|Search}" -E "xvfb|e2e"
