#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/EntryTable.h"

namespace zrk {

/// True when `text` matches the shell-style `pattern`: `*` any run of characters (slashes and
/// backslashes included), `?` one character, `[abc]`, `[a-z]` and `[!abc]` or `[^abc]` one
/// character of (or not of) a set. Characters are UTF-8 code points; there is no escape
/// character, since a backslash separates the folders of an entry name. With `ignoreCase`,
/// the letters A-Z match a-z and the other way round, in sets too; every other character
/// matches only itself.
bool GlobMatches(std::string_view pattern, std::string_view text, bool ignoreCase = false);

/// True when `text` holds one of the pattern characters `*`, `?` and `[`.
bool IsGlobPattern(std::string_view text);

/// True when what a user typed, `typed`, picks the entry or file whose name (..\data\a.ini)
/// and unpack path (data/a.ini) are given in UTF-8: as a wildcard pattern that matches either
/// form (A-Z in any case unless `exactPatternCase`), as either form itself, or as a folder
/// that holds it (data, ..\data\, data/ui/), A-Z in any case. Unlike FindAll, exact letters
/// are not preferred: what --exclude gives leaves out everything it could mean.
bool TypedPicks(std::string_view typed, std::string_view name, std::string_view path,
                bool exactPatternCase = false);

/// Finds entries by the names a user types: the entry name as `zrk list` prints it (UTF-8,
/// with backslashes), or the path that unpacking writes the entry to (forward slashes,
/// without the leading `..\`). A name that no entry has exactly is looked up again with A-Z
/// in any case, as the game's Windows finds files.
class NameLookup {
 public:
  /// Looks names up in `table`, which must outlive the lookup and not change.
  explicit NameLookup(const EntryTable& table) : table_(table) {}

  /// The first entry that FindAll gives; 0 when there is none.
  [[nodiscard]] size_t Find(std::string_view utf8);
  /// Every entry that `utf8` names: the one entry of that exact name, or else every entry
  /// that unpacks to that path (..\a/b and ..\a\b both go to a/b); when neither form is
  /// exact, every entry whose name or path equals `utf8` with A-Z in any case. In table
  /// order; entries of one same name count once. Empty when none.
  [[nodiscard]] std::vector<size_t> FindAll(std::string_view utf8);
  /// Every entry whose name in either form matches `pattern`, in table order; A-Z in any
  /// case unless `ignoreCase` is false.
  [[nodiscard]] std::vector<size_t> Match(std::string_view pattern, bool ignoreCase = true);
  /// Every entry below the folder that `utf8` names in either form (data/config,
  /// ..\data\config, with or without a trailing separator): the entries whose name starts with
  /// it and a backslash, or whose path starts with it and a slash. Exact letters first; when
  /// nothing lies below them, A-Z in any case. In table order; empty when none.
  [[nodiscard]] std::vector<size_t> Below(std::string_view utf8);
  /// Every entry that one of `typed` picks (TypedPicks), in table order.
  [[nodiscard]] std::vector<size_t> PickedByAny(const std::vector<std::string>& typed,
                                                bool exactPatternCase = false);
  /// Entries that a name finding nothing may have meant, at most `most`, each of another
  /// name: the name with the other separator (data\ui\a.png, ..\data/ui/a.png), A-Z in any
  /// case, then entries of the same file name in other folders, in table order.
  [[nodiscard]] std::vector<size_t> Suggest(std::string_view utf8, size_t most = 3);

 private:
  void Build();

  const EntryTable& table_;
  bool built_ = false;
  std::vector<std::string> names_;  // per entry: UTF-8 name
  std::vector<std::string> paths_;  // per entry: unpack path, empty when refused
  std::unordered_map<std::string_view, size_t> byName_;  // first entry of each form
  // Further entries of a form that an earlier entry of another name has too (rare).
  std::unordered_multimap<std::string_view, size_t> sharers_;
};

}  // namespace zrk
