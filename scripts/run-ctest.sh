#!/usr/bin/env bash
# Runs ctest in a build folder so that a green run means tested: a selection that matches no
# test fails, the skipped tests are listed with their reasons, and where the run insists on
# what the tests need (ZRK_TEST_NEEDS, which CI sets) a skip that tests/allowed-skips does not
# list for this run fails the run.
# Usage: run-ctest.sh BUILD_DIR RUN [ctest arguments...]
#   RUN names the run in tests/allowed-skips (plain, address, thread).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
run=$2
shift 2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "$build" && ctest --no-tests=error --output-on-failure "$@") 2>&1 | tee "$log" ||
  status=${PIPESTATUS[0]}

# ctest closes with "The following tests did not run:" and one "N - NAME (Skipped)" a line.
mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
[ ${#skipped[@]} -eq 0 ] && exit $status

# The patterns this run allows: lines "RUN[,RUN...] REGEX  # why" of tests/allowed-skips.
allowed=()
while read -r runs pattern _; do
  case ",$runs," in *",$run,"*) allowed+=("$pattern") ;; esac
done < <(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$root/tests/allowed-skips")

unexpected=0
echo "Skipped in this run (${#skipped[@]}):"
for name in "${skipped[@]}"; do
  ok=no
  for pattern in "${allowed[@]}"; do
    if [[ $name =~ $pattern ]]; then ok=yes; break; fi
  done
  if [ $ok = yes ]; then
    echo "  $name (expected here)"
  else
    echo "  $name"
    unexpected=$((unexpected + 1))
  fi
done
if [ -n "${ZRK_TEST_NEEDS:-}" ] && [ $unexpected -gt 0 ]; then
  echo "error: $unexpected test(s) skipped that this run ($run) must run: a skip here means" \
    "untested (see tests/allowed-skips)" >&2
  exit 1
fi
exit $status
