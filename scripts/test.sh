#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-deps.sh"
build=${ZRK_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZRK_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
# In CI every test must run: the machine is set up for all of them (root, /dev/fuse, a tmpfs
# to fill), so a skip there is a fault unless tests/allowed-skips names it.
if [ -n "${CI:-}" ]; then export ZRK_TEST_NEEDS=${ZRK_TEST_NEEDS:-all}; fi
bash "$root/scripts/run-ctest.sh" "$build" plain -j "$(nproc)" --timeout 600
