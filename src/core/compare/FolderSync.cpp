#include "core/compare/FolderSync.h"

#include <optional>
#include <unordered_map>

#include "core/names/CaseTwins.h"
#include "core/names/Gbk.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FileHandle.h"

namespace zrk {
namespace {

// Replaced bodies are written in batches: one flush to disk per batch instead of one per
// entry, which on an ordinary disk costs several milliseconds each. A batch is bounded so
// that its bodies never hold much memory.
constexpr size_t BATCH_FILES = 1024;
constexpr size_t BATCH_BYTES = size_t(64) << 20;

}  // namespace

SyncPlan PlanSync(const Pack& pack, const DiffResult& diff, bool add, bool remove,
                  LetterCase letters) {
  SyncPlan plan;
  std::vector<DiffLine> adds, removes;
  // A new name may not equal a kept one, nor another new one, when A-Z case is ignored: on the
  // game's Windows the two would be one file.
  std::optional<NameIgnoringCaseIndex> taken;
  std::unordered_map<std::string, std::string> newFolded;  // folded name -> text of the file
  auto refuse = [&](const DiffLine& line, std::string why) {
    DiffLine refused = line;
    refused.nameError = std::move(why);
    plan.refused.push_back(std::move(refused));
  };
  for (const DiffLine& line : diff.lines) {
    switch (line.status) {
      case DiffStatus::Changed:
        plan.changes.push_back(line);
        break;
      case DiffStatus::Added:
        if (!add) {
          plan.newFiles.push_back(line);
        } else if (!line.nameError.empty()) {
          plan.refused.push_back(line);
        } else {
          // The name the file reads back as, in the letters new names take.
          auto name = MakeNewEntryName(line.name, letters);
          if (!name) {
            refuse(line, name.error());
            break;
          }
          DiffLine added = line;
          added.name = std::move(*name);
          added.text = GbkNameToText(added.name);
          if (!taken) taken.emplace(pack.Entries());
          const EntryTable& table = pack.Entries();
          // An entry of the very name has no file of its own (unpack refuses its path).
          if (const size_t other = taken->Find(added.name)) {
            refuse(line, table.Name(other) == line.name
                             ? "an entry named " + line.text + " already exists"
                             : "the entry " + GbkNameToText(table.Name(other)) +
                                   " differs from its name only in letter case");
            break;
          }
          const auto [twin, fresh] = newFolded.emplace(AsciiLowerGbk(added.name), line.text);
          if (!fresh) {
            refuse(line,
                   "the new file's name " + twin->second + " differs from it only in letter case");
            break;
          }
          adds.push_back(std::move(added));
        }
        break;
      case DiffStatus::Removed:
        (remove ? removes : plan.missingFiles).push_back(line);
        break;
    }
  }
  plan.changes.insert(plan.changes.end(), adds.begin(), adds.end());
  plan.changes.insert(plan.changes.end(), removes.begin(), removes.end());
  return plan;
}

SyncReport ApplySync(Pack& pack, const std::filesystem::path& folder,
                     const std::vector<DiffLine>& changes, const std::function<bool()>& keepGoing) {
  SyncReport report;
  size_t next = 0;  // the first change not made
  auto finish = [&] {
    report.notDone.assign(changes.begin() + ptrdiff_t(next), changes.end());
    return report;
  };
  auto stopAsked = [&] {
    if (keepGoing && !keepGoing()) report.stopped = true;
    return report.stopped;
  };
  if (changes.empty()) return report;
  auto base = FileHandle::OpenFolder(folder.string(), "cannot open the folder " + folder.string());
  if (!base) {
    report.failure = base.failure();
    return finish();
  }
  const NativeFile baseFd = base->Native();
  auto shown = [&](const DiffLine& line) { return (folder / line.file).string(); };
  Bytes content;

  // Replacements, a batch at a time. A failure or a stop while a batch is read still writes
  // the files read before it.
  while (next < changes.size() && changes[next].status == DiffStatus::Changed) {
    const size_t first = next;
    std::vector<Pack::BodyChange> batch;
    size_t bytes = 0;
    while (next < changes.size() && changes[next].status == DiffStatus::Changed &&
           batch.size() < BATCH_FILES && bytes < BATCH_BYTES && !stopAsked()) {
      const DiffLine& line = changes[next];
      if (Status s = ReadFileBelow(baseFd, line.file, shown(line), content); !s) {
        report.failure = s;
        break;
      }
      if (Status s = CheckEntrySize(shown(line), content.size()); !s) {
        report.failure = s;
        break;
      }
      auto body = MakeStoredBody(content);
      if (!body) {
        report.failure = Error{"cannot compress " + shown(line)};
        break;
      }
      bytes += body->stored.size();
      batch.push_back({line.oldIndex, std::move(*body)});
      ++next;
    }
    size_t written = 0;
    if (Status s = pack.RewriteEntryBodies(batch, &written); !s) report.failure = s;
    report.done.insert(report.done.end(), changes.begin() + ptrdiff_t(first),
                       changes.begin() + ptrdiff_t(first + written));
    if (written < batch.size()) next = first + written;
    if (!report.failure.ok() || report.stopped) return finish();
  }

  while (next < changes.size() && changes[next].status == DiffStatus::Added && !stopAsked()) {
    const DiffLine& line = changes[next];
    if (Status s = ReadFileBelow(baseFd, line.file, shown(line), content); !s) {
      report.failure = s;
      return finish();
    }
    if (auto added = pack.AppendEntry(line.name, content); !added) {
      report.failure = added.failure();
      return finish();
    }
    report.done.push_back(line);
    ++next;
  }

  // Removals go in one step: the records after each hole move down once, not once per entry.
  if (next < changes.size() && !report.stopped && !stopAsked()) {
    std::vector<size_t> indexes;
    for (size_t k = next; k < changes.size(); ++k) indexes.push_back(changes[k].oldIndex);
    if (Status s = pack.RemoveEntries(indexes); !s) {
      report.failure = s;
      return finish();
    }
    report.done.insert(report.done.end(), changes.begin() + ptrdiff_t(next), changes.end());
    next = changes.size();
  }
  return finish();
}

}  // namespace zrk
