#!/usr/bin/env bash
# Sets up, builds and runs the program's main job on the demo pack.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-deps.sh"
build=${ZRK_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
pack="$build/demo/Data.zrk"
"$build/src/cli/zrk" info "$pack"
echo "--- entries"
"$build/src/cli/zrk" list "$pack"
