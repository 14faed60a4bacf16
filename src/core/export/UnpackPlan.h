#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/EntryTable.h"

namespace zrk {

/// Which entry gets each path below an output folder when entries are written one after
/// another: the one rule of unpack, export and the comparison of a folder with its pack. An
/// entry claims its file's path and the folders on the way to it; a folder on the way must not
/// be a file an earlier entry writes, the file must not be a folder an earlier entry needs, and
/// what becomes of a later entry of a taken file is chosen up front.
class PathClaims {
 public:
  /// What becomes of a later entry whose file an earlier entry already writes. By default it
  /// replaces the earlier one's file, as writing them one after another would.
  struct Twins {
    /// It gets a name of its own in the same folder, "name (2).ext" (then 3, 4…).
    bool rename = false;
    /// It is kept out and the earlier file stays; with `rename`, only an entry claimed twice
    /// still meets a file of its own.
    bool keep = false;
  };

  /// The answer for one entry.
  struct Outcome {
    /// True when the entry gets no file; `reason` says why.
    bool refused = false;
    /// True when an earlier file stays at the path and this entry is kept out (Twins::keep).
    bool keptOut = false;
    /// True when the entry got a name of its own (Twins::rename).
    bool renamed = false;
    /// The path the entry writes, stored for as long as the claims live; null when it writes none.
    const std::string* path = nullptr;
    /// Written over an earlier entry's file: the tag that entry was claimed with.
    std::optional<size_t> replaces;
    /// Why a refused entry gets no file, in plain words.
    std::string reason;
  };

  /// Claims for the entries of `table` (whose names the reasons show), with `twins` deciding
  /// between two entries of one file.
  PathClaims(const EntryTable& table, Twins twins) : table_(table), twins_(twins) {}

  /// Claims `path` ('/' between components) for the entry `index`. The folders on the way are
  /// the prefixes that end at a '/' found at or after `from` (the output folder itself is not
  /// claimed). `tag` is the caller's name for this claim, given back by a later entry's
  /// `replaces`. An entry claimed twice under one path writes it once.
  Outcome Claim(std::string path, size_t from, size_t index, size_t tag);

 private:
  struct Taken {
    bool isFile = false;
    size_t first = 0;  // the entry that took the path first, for messages
    size_t tag = 0;    // for a file: the claim that writes it now
  };

  const EntryTable& table_;
  const Twins twins_;
  std::deque<std::string> paths_;  // stable storage that the keys and outcomes point into
  std::unordered_map<std::string_view, Taken> taken_;
  std::vector<size_t> newFolders_;  // per claim: lengths of the folders not yet claimed
};

/// Where unpacking every entry with its folders (`zrk unpack`, "全部解压") puts each entry,
/// worked out from the names alone with the claims that unpack itself makes. Comparing or
/// syncing a folder against a pack uses it, so that a folder fresh from unpack matches its
/// pack exactly.
struct UnpackPlan {
  /// Path of each file below the output folder ('/' between UTF-8 components, as on disk)
  /// and the entry written there: of two entries with one path, the later one.
  std::unordered_map<std::string, size_t> fileOf;
  /// Entries unpack writes no file for, with the reason: a name that would leave the folder,
  /// a path through a file another entry writes, a path where another entry needs a folder.
  /// Entries only replaced by a later one of the same path are not listed.
  std::vector<std::pair<size_t, std::string>> refused;
};

/// Plans the unpacking of every entry of `table`. Touches no file.
UnpackPlan PlanUnpack(const EntryTable& table);

}  // namespace zrk
