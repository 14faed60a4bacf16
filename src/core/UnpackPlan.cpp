#include "core/UnpackPlan.h"

#include "core/EntryNames.h"
#include "core/Gbk.h"

namespace zrk {

// The export engine decides the same way, entry by entry in table order, when it writes the
// whole pack: a folder on the way must not be a file an earlier entry writes, the file must
// not be a folder an earlier entry needs, and a later entry of the same path replaces the
// earlier one's file.
UnpackPlan PlanUnpack(const EntryTable& table) {
  struct Claim {
    bool isFile = false;
    size_t first = 0;  // the entry that took the path first, for messages
  };
  std::unordered_map<std::string, Claim> claims;
  UnpackPlan plan;
  for (size_t i = 1; i <= table.Size(); ++i) {
    const auto out = EntryOutputPath({}, table.Name(i), ExportLayout::Tree);
    if (!out) {
      plan.refused.emplace_back(i, "refused: " + out.error());
      continue;
    }
    const std::string path = out->string();
    std::vector<size_t> newFolders;  // lengths of the folders on the way not yet claimed
    std::string clash;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const auto it = claims.find(path.substr(0, slash));
      if (it != claims.end() && it->second.isFile) {
        clash = "cannot create the folder " + path.substr(0, slash) + ": the earlier entry " +
                GbkToUtf8(table.Name(it->second.first)) + " is written there as a file";
        break;
      }
      if (it == claims.end()) newFolders.push_back(slash);
    }
    const auto earlier = claims.find(path);
    const bool taken = earlier != claims.end();
    if (clash.empty() && taken && !earlier->second.isFile)
      clash = "cannot write " + path + ": the earlier entry " +
              GbkToUtf8(table.Name(earlier->second.first)) + " needs a folder there";
    if (!clash.empty()) {
      plan.refused.emplace_back(i, std::move(clash));
      continue;
    }
    for (const size_t length : newFolders) claims.emplace(path.substr(0, length), Claim{false, i});
    if (!taken) claims.emplace(path, Claim{true, i});
    plan.fileOf[path] = i;
  }
  return plan;
}

}  // namespace zrk
