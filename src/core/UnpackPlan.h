#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/EntryTable.h"

namespace zrk {

/// Where unpacking every entry with its folders (`zrk unpack`, "全部解压") puts each entry,
/// worked out from the names alone: the same names-to-paths rules and the same choices
/// between entries that meet at one path. Comparing or syncing a folder against a pack uses
/// it, so that a folder fresh from unpack matches its pack exactly.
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
