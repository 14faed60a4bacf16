#!/usr/bin/env bash
# Runs the library and command-line tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the threaded tests under ThreadSanitizer, each in a build folder of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-deps.sh"
run() {  # kind build-dir ctest-args...
  local kind=$1 dir=$2
  shift 2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZRK_BUILD_VIEWER=OFF \
    -DZRK_SANITIZE="$kind" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@")
}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run address "${ZRK_ASAN_DIR:-$root/build-asan}"
# Tests whose names say they use threads: readers, the export engine, the loaders.
run thread "${ZRK_TSAN_DIR:-$root/build-tsan}" -R "${ZRK_TSAN_TESTS:-Thread|Export|Unpack|Verify|Loader|Search}"
