#!/usr/bin/env bash
# Checks that each folder of src/core includes only the folders its README.md allows on its
# "May include:" line, so that the direction between the library's parts holds: a decoder
# never reaches for a writer, names never for the pack.
# Usage: check-core-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
core=$root/src/core
status=0
for dir in "$core"/*/; do
  folder=$(basename "$dir")
  readme=$dir/README.md
  if [ ! -f "$readme" ]; then
    echo "src/core/$folder: no README.md saying what it owns and may include" >&2
    status=1
    continue
  fi
  allowed=$(sed -n 's/^May include: *//p' "$readme" | tr -d ' ' | tr ',' '\n')
  if [ -z "$allowed" ]; then
    echo "src/core/$folder/README.md: no 'May include:' line" >&2
    status=1
    continue
  fi
  while IFS=: read -r file _ used; do
    [ "$used" = "$folder" ] && continue
    if ! grep -qxF "$used" <<<"$allowed"; then
      echo "${file#"$root"/}: includes core/$used, which src/core/$folder may not" >&2
      status=1
    fi
  done < <(grep -o -H '#include "core/[a-z]*/' "$dir"*.h "$dir"*.cpp 2>/dev/null |
    sed 's|#include "core/\([a-z]*\)/|:\1|')
done
if compgen -G "$core/*.h" >/dev/null || compgen -G "$core/*.cpp" >/dev/null; then
  echo "src/core: sources outside a folder: $(cd "$core" && ls *.h *.cpp 2>/dev/null | tr '\n' ' ')" >&2
  status=1
fi
[ $status -eq 0 ] && echo "core layers ok: $(ls -d "$core"/*/ | wc -l) folders"
exit $status
