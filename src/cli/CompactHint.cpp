// Sizes told to people, and the note after a write that leaves much of a pack unused.
#include "cli/CompactHint.h"

#include <algorithm>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Output.h"
#include "core/pack/CompactPlan.h"

namespace zrk::cli {

std::string HumanSize(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes);
  static const char UNITS[] = "KMGT";
  // In tenths of the unit, rounded up, so that a size is never shown smaller than it is.
  int unit = 0;
  int64_t scale = 1024;
  while (unit + 1 < int(sizeof UNITS) - 1 && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  int64_t tenths = bytes / scale * 10 + ((bytes % scale) * 10 + scale - 1) / scale;
  if (tenths >= 100) {
    int64_t whole = (tenths + 9) / 10;
    if (whole >= 1024 && unit + 1 < int(sizeof UNITS) - 1) {
      ++unit;
      tenths = 10;  // 1024 of one unit is 1.0 of the next
    } else {
      return std::to_string(whole) + UNITS[unit];
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%lld%c", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10), UNITS[unit]);
  return text;
}

void PrintCompactHint(const Pack& pack) {
  if (Quiet()) return;
  const auto fileSize = pack.FileSize();
  if (!fileSize || *fileSize <= 0) return;
  // A first look from the records alone: the bytes they do not cover. Bodies that records
  // share are counted once per record, so this never makes the unused part larger than it is.
  const EntryTable& table = pack.Entries();
  int64_t covered = PACK_DIRECTORY_OFFSET + int64_t(table.Size()) * PACK_RECORD_SIZE;
  for (size_t i = 1; i <= table.Size(); ++i)
    covered += std::max<int32_t>(table.At(i).storedSize, 0);
  if ((*fileSize - covered) * 4 <= *fileSize) return;
  // What compact would really make of it, again from the records alone.
  const auto plan = PlanCompact(pack);
  const int64_t unused = plan ? plan->sizeBefore - plan->sizeAfter : *fileSize - covered;
  if (unused * 4 <= *fileSize) return;
  const std::string command = ShellCommand({"zrk", "compact", pack.Path()});
  const std::string size = HumanSize(unused);
  PrintError("note: " +
             (unused < 1024 ? size + " bytes"
                            : size.substr(0, size.size() - 1) + " " + size.back() + "B") +
             " of " + pack.Path() + " is unused; " +
             (command.find('\'') == std::string::npos ? "'" + command + "'" : command) +
             " would free it");
}

}  // namespace zrk::cli
