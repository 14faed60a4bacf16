#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zrk {

/// What --exclude arguments leave out, for jobs that meet entries and the files of an unpack
/// folder alike: each argument picks as TypedPicks has it (a wildcard pattern, a name or a
/// folder, matched against both forms of a name: ..\data\ui\a.png and data/ui/a.png).
class NamePatterns {
 public:
  NamePatterns() = default;
  /// Patterns match A-Z in any case unless `exactPatternCase`; names and folders always do.
  NamePatterns(std::vector<std::string> typed, bool exactPatternCase);
  /// True when there is nothing to leave out.
  bool Empty() const { return typed_.empty(); }
  /// True when an argument picks the entry of GBK name `gbk`.
  bool MatchesEntry(std::string_view gbk) const;
  /// True when an argument picks the file at `relPath` ('/'-separated UTF-8) below an unpack
  /// folder: by its path, or by the name it reads back as (..\ and the path with backslashes).
  bool MatchesFile(std::string_view relPath) const;

 private:
  bool Picks(std::string_view name, std::string_view path) const;

  std::vector<std::string> typed_;
  bool exactPatternCase_ = false;
};

}  // namespace zrk
