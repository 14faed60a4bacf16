#include "core/export/UnpackPlan.h"

#include <filesystem>

#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"

namespace zrk {

PathClaims::Outcome PathClaims::Claim(std::string path, size_t from, size_t index, size_t tag) {
  Outcome outcome;
  auto refuse = [&](std::string reason) {
    outcome.refused = true;
    outcome.reason = std::move(reason);
    return std::move(outcome);
  };
  auto shown = [&](const Taken& t) { return GbkToUtf8(table_.Name(t.first)); };
  // Folders on the way: each one must not be a file that an earlier entry writes.
  newFolders_.clear();
  for (size_t slash = path.find('/', from); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string_view folder = std::string_view(path).substr(0, slash);
    const auto it = taken_.find(folder);
    if (it != taken_.end() && it->second.isFile)
      return refuse("cannot create the folder " + std::string(folder) + ": the earlier entry " +
                    shown(it->second) + " is written there as a file");
    if (it == taken_.end()) newFolders_.push_back(slash);
  }
  auto found = taken_.find(path);
  // The same entry claimed twice still writes one file.
  if (found != taken_.end() && found->second.isFile && twins_.rename &&
      found->second.first != index) {
    // "name (2).ext", or the first free number after it; the folder is the same.
    const std::filesystem::path occupied(path);
    const std::string stem = occupied.stem().string(), ext = occupied.extension().string();
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (int k = 2;; ++k) {
      std::string candidate = folder + stem + " (" + std::to_string(k) + ")" + ext;
      const auto claim = taken_.find(candidate);
      // The entry's own earlier name, when it is claimed twice: written once, there.
      if (claim == taken_.end() || (claim->second.isFile && claim->second.first == index)) {
        path = std::move(candidate);
        break;
      }
    }
    found = taken_.find(path);
    outcome.renamed = true;
  }
  // A pointer, not an iterator: claiming the folders below may rehash the map.
  Taken* const earlier = found == taken_.end() ? nullptr : &found->second;
  if (earlier && !earlier->isFile)
    return refuse("cannot write " + path + ": the earlier entry " + shown(*earlier) +
                  " needs a folder there");
  if (earlier && twins_.keep) {
    // Written one after another, this entry would find the earlier one's file and keep it.
    outcome.keptOut = true;
    return outcome;
  }

  const std::string& stored = paths_.emplace_back(std::move(path));
  for (const size_t length : newFolders_)
    taken_.emplace(std::string_view(stored).substr(0, length), Taken{false, index, 0});
  if (earlier) {
    // Written one after another, the earlier file would be overwritten by this one.
    outcome.replaces = earlier->tag;
    earlier->tag = tag;
  } else {
    taken_.emplace(std::string_view(stored), Taken{true, index, tag});
  }
  outcome.path = &stored;
  return outcome;
}

UnpackPlan PlanUnpack(const EntryTable& table) {
  PathClaims claims(table, {});
  UnpackPlan plan;
  for (size_t i = 1; i <= table.Size(); ++i) {
    const auto out = EntryOutputPath({}, table.Name(i), ExportLayout::Tree);
    if (!out) {
      plan.refused.emplace_back(i, "refused: " + out.error());
      continue;
    }
    PathClaims::Outcome claim = claims.Claim(out->string(), 0, i, i);
    if (claim.refused)
      plan.refused.emplace_back(i, std::move(claim.reason));
    else
      plan.fileOf[*claim.path] = i;
  }
  return plan;
}

}  // namespace zrk
