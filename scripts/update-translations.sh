#!/usr/bin/env bash
# Brings the viewer's English translation up to date with the texts of the source: new texts
# come in unfinished, texts gone from the source are dropped. Translate the new ones in the
# .ts file (or with Qt Linguist) before committing: the tests refuse a translation that is out
# of date or unfinished.
# Usage: update-translations.sh [OUT.ts]   (OUT.ts: write the updated file there instead)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ts=$root/src/viewer/translations/zrkview_en.ts
out=${1:-$ts}
lupdate=${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
[ -x "$lupdate" ] || { echo "lupdate not found: install qt6-l10n-tools" >&2; exit 2; }
[ "$out" = "$ts" ] || cp "$ts" "$out"
"$lupdate" -silent -locations none -no-obsolete -source-language zh_CN -target-language en \
  "$root/src/viewer" -ts "$out"
