#!/usr/bin/env bash
# Runs the tests about files this user cannot write as an ordinary user. Root writes any file
# whose mode forbids it, so as root these tests need the immutable attribute, which many
# containers refuse; then they skip, and this run is where they count: each program must pass
# at least one of them and skip none.
# Usage: test-as-user.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
filter='*ReadOnly*:*Unwritable*:*CanWrite*'
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
status=0
for t in tests/core_tests tests/cli_tests tests/viewer/viewer_tests; do
  if [ ! -x "$build/$t" ]; then
    echo "$t: missing from $build (build it first)" >&2
    status=1
    continue
  fi
  out=$(cd /tmp && "${as_user[@]}" env HOME=/tmp TMPDIR=/tmp QT_QPA_PLATFORM=offscreen \
    "$build/$t" --gtest_filter="$filter" --gtest_brief=0 2>&1) || { status=1; echo "$out"; }
  passed=$(echo "$out" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
  skipped=$(echo "$out" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p')
  echo "$t as $("${as_user[@]}" id -un): ${passed:-0} passed, ${skipped:-0} skipped"
  # As an ordinary user these tests have what they need: one that skips tested nothing, and a
  # filter that selects nothing in a program means its tests were renamed away.
  if [ "${passed:-0}" -eq 0 ] || [ "${skipped:-0}" -gt 0 ]; then
    echo "$out" | grep -E '^\[  SKIPPED \]|Skipped|^\[==========\]' >&2 || true
    echo "$t: expected at least one test to pass and none to skip" >&2
    status=1
  fi
done
exit $status
