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
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
build() {  # kind build-dir
  local kind=$1 dir=$2
  # The AddressSanitizer build is also the Debug build of everything with CMake's default
  # generator (make, as Debian's packaging tools use; a folder made before keeps its own).
  # Warnings as errors are the viewer-off build's job in CI.
  local generator=(-G Ninja) werror=OFF
  if [ "$kind" = address ]; then generator=(); fi
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DZRK_BUILD_VIEWER=ON \
    -DZRK_SANITIZE="$kind" -DZRK_WERROR="$werror" >/dev/null
  # The programs the tests run; the benchmarks are left out.
  cmake --build "$dir" -j "$jobs" --target core_tests cli_tests mount_tests zrk viewer_tests zrkview demo_pack
}
check() {  # kind build-dir ctest-args...
  local kind=$1 dir=$2
  shift 2
  local status=0
  bash "$root/scripts/run-ctest.sh" "$dir" "$kind" -j "$jobs" --timeout 900 "$@" || status=$?
  # Every process a test starts writes its report here, whether or not the test looks at its
  # standard error or its exit status: any report fails the run. LeakSanitizer's note that it
  # could not stop a thread is no report: it comes from a program that the kill tests end
  # with SIGKILL while it checks for leaks on its way out.
  for f in "$reports"/*; do
    [ -e "$f" ] || continue
    if ! grep -qv 'Unable to get registers from thread' "$f"; then rm -f "$f"; fi
  done
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports from the $kind run:" >&2
    for f in "$reports"/*; do echo "== $f" >&2; cat "$f" >&2; done
    rm -f "$reports"/*
    status=1
  fi
  return $status
}
export QT_QPA_PLATFORM=offscreen
# CI has what every test needs: a skip there fails (see scripts/run-ctest.sh).
if [ -n "${CI:-}" ]; then export ZRK_TEST_NEEDS=${ZRK_TEST_NEEDS:-all}; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$reports/asan
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:log_path=$reports/tsan
status=0
# The screenshot test under Xvfb and the end-to-end smoke test drive the X11 stack and the
# real program from outside; they run in the plain test run only.
asan_dir=${ZRK_ASAN_DIR:-$root/build-asan}
build address "$asan_dir"
check address "$asan_dir" -E "${ZRK_ASAN_EXCLUDE:-xvfb|e2e}" || status=1
# The thread checker runs the tests of every part that starts threads (the list in
# scripts/sanitizers/tsan-tests; each of its lines must select a test).
tsan_dir=${ZRK_TSAN_DIR:-$root/build-tsan}
build thread "$tsan_dir"
if [ -n "${ZRK_TSAN_TESTS:-}" ]; then
  tsan_tests=$ZRK_TSAN_TESTS
else
  patterns=$(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$supp/tsan-tests" | awk '{print $1}')
  for pattern in $patterns; do
    if ! (cd "$tsan_dir" && ctest -N -R "$pattern" -E "xvfb|e2e" | grep -q '^  *Test *#'); then
      echo "scripts/sanitizers/tsan-tests: '$pattern' selects no test" >&2
      status=1
    fi
  done
  tsan_tests=$(echo "$patterns" | paste -sd'|')
fi
check thread "$tsan_dir" -R "$tsan_tests" -E "xvfb|e2e" || status=1
exit $status
