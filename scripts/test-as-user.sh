#!/usr/bin/env bash
# Runs the tests about files this user cannot write as an ordinary user. Root writes any file
# whose mode forbids it, so as root these tests need the immutable attribute, which many
# containers refuse; then they skip, and this run is where they count.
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
  [ -x "$build/$t" ] || continue
  out=$(cd /tmp && "${as_user[@]}" env HOME=/tmp TMPDIR=/tmp QT_QPA_PLATFORM=offscreen \
    "$build/$t" --gtest_filter="$filter" --gtest_brief=1 2>&1) || { status=1; echo "$out"; }
  echo "$t as $("${as_user[@]}" id -un): $(echo "$out" | grep -E '^\[  (PASSED|FAILED|SKIPPED)' | tr '\n' ' ')"
done
exit $status
