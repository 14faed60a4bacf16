#!/usr/bin/env bash
# Runs the tests about files this user cannot write as an ordinary user. Root writes any file
# whose mode forbids it, so as root these tests need the immutable attribute, which many
# containers refuse; then they skip, and this run is where they count: each program must pass
# at least one of them, and none may skip but those that need root.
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
  # An unwritable file is what these tests need and what an ordinary user always has: a skip
  # for want of one fails. The filter also selects tests of read-only disks, which need root to
  # mount one; those skip here and ran in the main run.
  out=$(cd /tmp && "${as_user[@]}" env HOME=/tmp TMPDIR=/tmp QT_QPA_PLATFORM=offscreen \
    ZRK_TEST_NEEDS=unwritable "$build/$t" --gtest_filter="$filter" 2>&1) || { status=1; echo "$out"; }
  passed=$(echo "$out" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
  skips=$(echo "$out" | grep -A1 ': Skipped$' | grep -v -e ': Skipped$' -e '^--$' || true)
  others=$(echo "$skips" | grep -v -e '^tmpfs: ' -e '^root: ' -e '^$' || true)
  echo "$t as $("${as_user[@]}" id -un): ${passed:-0} passed, $(echo "$skips" | grep -c . || true) skipped for want of root"
  # A filter that selects nothing that passes means the tests were renamed away.
  if [ "${passed:-0}" -eq 0 ] || [ -n "$others" ]; then
    echo "$out" | grep -E -A1 ': Skipped$|^\[==========\]' >&2 || true
    echo "$t: expected at least one test to pass and none to skip but for want of root" >&2
    status=1
  fi
done
exit $status
