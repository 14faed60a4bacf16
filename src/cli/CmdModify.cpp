// Commands that reshape a pack: rm, mv, compact.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "cli/Cli.h"
#include "cli/CompactHint.h"
#include "cli/Interrupt.h"
#include "core/names/Gbk.h"

namespace zrk::cli {
namespace {

// Names, patterns and, with -r, folders: every one must find something before anything is
// removed. A pattern says what it takes, as the shell's rm takes `*.tmp`; a folder name could
// be a mistyped entry name, so it takes everything below it only with -r, as rm takes a
// folder.
int Remove(const std::string& path, const std::vector<std::string>& names, bool recursive,
           bool dryRun) {
  // Only a real removal needs the pack to itself; the dry run reads names and nothing more.
  auto pack = OpenPackOrReport(path, dryRun ? OpenMode::ReadOnly : OpenMode::Exclusive);
  if (!pack) return EXIT_FAILED;
  bool failed = false;
  // All names are resolved in one call that reports through `failed`, so one bad name among three
  // stops the command while the pack still has all its entries.
  const std::vector<PickedName> picked = PickNames(*pack, names, true, true, failed);
  if (failed) return EXIT_FAILED;
  std::vector<size_t> indexes;
  // An entry can be picked twice, by its name and by a pattern that matches it. insert().second is
  // true only the first time, so picks of 4, 7 and 7, 9 give 4, 7, 9. A duplicate would also spoil
  // the dry run's counts, which use indexes.size().
  std::unordered_set<size_t> seen;
  for (const PickedName& p : picked) {
    // Removal starts only after this loop, so a folder refused as the last name also spares the
    // entries picked before it.
    if (p.as == PickedName::As::Folder && !recursive) {
      PrintError(p.typed + " is a folder; use -r to remove the " +
                 Count(p.entries.size(), "entry", "entries") + " below it");
      return EXIT_FAILED;
    }
    for (const size_t index : p.entries)
      if (seen.insert(index).second) indexes.push_back(index);
  }
  // Taken before the removal, as the table shrinks with it: 120 entries before and 117 after are
  // reported as 3 removed and 117 left.
  const size_t before = pack->Entries().Size();
  if (dryRun) {
    // The list follows the order of the pack, not of the names typed: picks of 9, 4, 7 print as 4,
    // 7, 9.
    std::sort(indexes.begin(), indexes.end());
    std::string lines;
    for (const size_t index : indexes) lines += NameText(pack->Entries().Name(index)) + "\n";
    WriteOut(lines);
    if (!Quiet())
      WriteOut("would remove " + Count(indexes.size(), "entry", "entries") + "; " +
               std::to_string(before - indexes.size()) + " left\n");
    return 0;
  }
  if (Status s = pack->RemoveEntries(indexes); !s) {
    PrintError(s.error());
    return EXIT_FAILED;
  }
  const size_t removed = before - pack->Entries().Size();
  if (!Quiet())
    std::printf("removed %s; %zu left\n", Count(removed, "entry", "entries").c_str(),
                pack->Entries().Size());
  PrintCompactHint(*pack);
  return 0;
}

// The new name is judged twice: first as text, which needs no pack, and then against the entries
// of the open pack. RenameEntry gets the checked form, not the argument as typed.
int Move(const std::string& path, const std::string& oldName, const std::string& newName) {
  const auto checked = NewEntryNameOrReport(newName, "rename to");
  if (!checked) return EXIT_FAILED;
  const std::string& lowered = *checked;
  auto pack = OpenPackOrReport(path, OpenMode::Exclusive);
  if (!pack) return EXIT_FAILED;
  const size_t index = FindEntryOrReport(*pack, oldName);
  if (!index) return EXIT_FAILED;
  // The entry's own index goes along so that it does not count as a clash with itself, as when
  // only the letter case changes.
  if (NameTakenOrReport(pack->Entries(), lowered, "rename to", index)) return EXIT_FAILED;
  if (Status s = pack->RenameEntry(index, lowered); !s) {
    PrintError(s.error());
    return EXIT_FAILED;
  }
  // The old name is printed as typed, because after the rename the table holds the new one at this
  // index.
  if (!Quiet())
    std::printf("renamed %s to %s\n", EscapeControlBytes(oldName).c_str(),
                NameText(lowered).c_str());
  PrintCompactHint(*pack);
  return 0;
}

// Where the number of other hard links cannot be told, `links` is empty and compacting goes on
// without --force, as it does for a count of 0.
int Compact(const std::string& path, bool force) {
  auto pack = OpenPackOrReport(path, OpenMode::Exclusive);
  if (!pack) return EXIT_FAILED;
  // The new pack takes this one name only; other names of the file would keep the old pack.
  if (const auto links = pack->OtherHardLinks(); !force && links && *links > 0) {
    PrintError(path + " has " + Count(size_t(*links), "other hard link", "other hard links") +
               "; compacting makes a new file, which " + (*links == 1 ? "it" : "they") +
               " would not see. Use --force to compact it anyway");
    return EXIT_FAILED;
  }
  CompactOptions options;
  // Past the check above, a pack known to have other links gets here only with --force, and this
  // passes that consent on to Pack::Compact.
  options.splitHardLinks = force;
  InterruptGuard interrupts;
  // Declared outside the block because it is read after it; the error is a placeholder until
  // Compact's result is assigned.
  Result<Pack::CompactSummary> done = Error{};
  {
    // The block ends the bar's life before any message below is printed, whether the run
    // succeeded, failed or was interrupted.
    ProgressBar bar("compacting");
    done = pack->Compact(
        [&](size_t part, size_t total) {
          bar.Update(part, total);
          return !InterruptGuard::Interrupted();
        },
        options);
  }
  // As in Create, the signal is asked about before the result, so that a stopped run returns the
  // guard's status and not EXIT_FAILED.
  if (InterruptGuard::Interrupted()) {
    PrintError("interrupted; " + path + " is unchanged");
    return InterruptGuard::ExitStatus();
  }
  if (!done) {
    PrintError(done.error());
    return EXIT_FAILED;
  }
  // A pack that went from 1000 to 700 bytes prints "700 bytes, 300 reclaimed". The casts make the
  // sizes fit %lld whatever integer type they have.
  if (!Quiet())
    std::printf("compacted %s: %lld bytes, %lld reclaimed\n", EscapeControlBytes(path).c_str(),
                static_cast<long long>(done->sizeAfter),
                static_cast<long long>(done->sizeBefore - done->sizeAfter));
  return 0;
}

}  // namespace

// The variables are static for the same reason as in RegisterEditCommands: the callbacks read them
// after this function has returned.
void RegisterModifyCommands(CLI::App& app) {
  static std::string pack, oldName, newName;
  static std::vector<std::string> names;
  static bool force = false, recursive = false, dryRun = false;

  auto* rm =
      app.add_subcommand("rm", "Remove the named entries (their bodies become unused bytes)");
  rm->add_option("PACK", pack, "The pack file")->required();
  rm->add_option("NAME", names,
                 "Entry names (..\\data\\old.txt or data/old.txt), wildcard patterns (*, ?, "
                 "[...]) or, with -r, folders; each must find some entry")
      ->required();
  // The parser accepts a folder name without this flag; Remove is what refuses it, once the pack
  // shows that the name is a folder.
  rm->add_flag("-r,-R,--recursive", recursive, "Remove every entry below a folder NAME");
  rm->add_flag("-n,--dry-run", dryRun,
               "Print the entries that would be removed and the summary, and change nothing");
  rm->footer(
      "\nExamples:\n  zrk rm Data.zrk data/old.txt '*.bak'\n  zrk rm -r -n Data.zrk data/movies");
  AddCommand(app, rm, [] { return Remove(pack, names, recursive, dryRun); });

  // There is no flag to keep the letter case here, unlike add, and no dry run.
  auto* mv = app.add_subcommand("mv", "Rename entry OLD to NEW (lower-cased)");
  mv->add_option("PACK", pack, "The pack file")->required();
  mv->add_option("OLD", oldName, "The entry's name")->required();
  mv->add_option("NEW", newName, "Its new name")->required();
  AddCommand(app, mv, [] { return Move(pack, oldName, newName); });

  auto* compact =
      app.add_subcommand("compact", "Write the pack anew without the bytes no entry uses");
  compact->add_option("PACK", pack, "The pack file")->required();
  // The flag does two things in Compact: it skips the refusal over hard links and sets
  // splitHardLinks.
  compact->add_flag("--force", force,
                    "Compact a pack that has other hard links too (they keep the old pack)");
  AddCommand(app, compact, [] { return Compact(pack, force); });
}

}  // namespace zrk::cli
