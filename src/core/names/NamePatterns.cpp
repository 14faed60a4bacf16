// What --exclude leaves out of a job over entries and files alike.
#include "core/names/NamePatterns.h"

#include <algorithm>

#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/names/NameLookup.h"

namespace zrk {

NamePatterns::NamePatterns(std::vector<std::string> typed, bool exactPatternCase)
    : typed_(std::move(typed)), exactPatternCase_(exactPatternCase) {}

bool NamePatterns::Picks(std::string_view name, std::string_view path) const {
  return std::any_of(typed_.begin(), typed_.end(), [&](const std::string& t) {
    return TypedPicks(t, name, path, exactPatternCase_);
  });
}

bool NamePatterns::MatchesEntry(std::string_view gbk) const {
  if (typed_.empty()) return false;
  // The forms NameLookup gives each entry; a name unpack refuses has no path.
  const auto path = EntryOutputPath({}, gbk, ExportLayout::Tree);
  return Picks(GbkToUtf8(gbk), path ? path->string() : std::string());
}

bool NamePatterns::MatchesFile(std::string_view relPath) const {
  if (typed_.empty()) return false;
  std::string name = "..\\" + std::string(relPath);
  std::replace(name.begin(), name.end(), '/', '\\');
  return Picks(name, relPath);
}

}  // namespace zrk
