// Commands of the round trip between a pack and its unpacked folder: diff, sync.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "cli/Cli.h"
#include "cli/CompactHint.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "core/compare/FolderSync.h"
#include "core/compare/PackDiff.h"
#include "core/export/ExportEngine.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/names/NamePatterns.h"
#include "core/system/FolderBelow.h"
#include "core/system/Mounts.h"
#include "core/text/LineDiff.h"

namespace zrk::cli {
namespace {

// Follows symbolic links, so a link to a folder counts as one. A path that does not exist gives
// false, so Diff goes on to open it as a pack and the open reports the error.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The numeric value of a DiffStatus is itself the letter that is printed, so the enumerators'
// values are part of the output of diff and sync.
std::string Line(const DiffLine& l) { return std::string(1, char(l.status)) + " " + l.text; }

// A negative size means that this side has no entry and is shown as a dash: -1 gives "-", while
// 1536 gives "1536" when `human` is off.
std::string Size(int64_t size, bool human) {
  return size < 0 ? "-" : human ? HumanSize(size) : std::to_string(size);
}

// Goes to stderr, so the listing or JSON on standard output stays free of notes.
void PrintNotes(const DiffResult& diff) {
  if (Quiet()) return;
  for (const DiffNote& note : diff.notes) PrintError(note.text + ": " + note.reason);
}

// Writes one object per line. The first iteration puts a line break after the bracket and later
// ones a comma before theirs, so no comma trails; with no lines the result is "[]" and a line
// break.
std::string Json(const DiffResult& diff) {
  std::string out = "[";
  for (size_t k = 0; k < diff.lines.size(); ++k) {
    const DiffLine& l = diff.lines[k];
    out += k == 0 ? "\n{\"status\":\"" : ",\n{\"status\":\"";
    out += char(l.status);
    out += "\",\"name\":";
    std::string name;
    // `l.name` holds GBK bytes and has to become UTF-8 for JSON. A line without such a name falls
    // back to the text that the plain listing shows.
    if (l.name.empty())
      name = l.text;
    else
      AppendGbkToUtf8(name, l.name);
    AppendJsonString(out, name);
    // A side without an entry becomes null rather than -1, so a reader cannot take it for a size;
    // 0 remains a real size, that of an empty entry.
    out += ",\"oldSize\":" + (l.oldSize < 0 ? std::string("null") : std::to_string(l.oldSize));
    out += ",\"newSize\":" + (l.newSize < 0 ? std::string("null") : std::to_string(l.newSize));
    // The key is left out, not set to an empty string, when the line has no file path.
    if (!l.file.empty()) {
      out += ",\"file\":";
      AppendJsonString(out, l.file);
    }
    out += '}';
  }
  out += diff.lines.empty() ? "]\n" : "\n]\n";
  return out;
}

std::string Summary(const DiffResult& diff, bool human) {
  size_t added = 0, removed = 0, changed = 0;
  int64_t before = 0, after = 0;
  for (const DiffLine& l : diff.lines) {
    // Each comparison adds 0 or 1, so a line raises at most one of the three counters.
    added += l.status == DiffStatus::Added;
    removed += l.status == DiffStatus::Removed;
    changed += l.status == DiffStatus::Changed;
    // The clamp keeps the -1 of a missing side out of the totals: an added entry of 500 bytes adds
    // 0 to `before` and 500 to `after`.
    before += std::max<int64_t>(l.oldSize, 0);
    after += std::max<int64_t>(l.newSize, 0);
  }
  // Unchanged is what was compared less what changed, so 10 compared with 3 changed gives 7.
  // `compared` must therefore count the changed entries too, as the unsigned subtraction would
  // wrap otherwise. Only the first total carries the word "bytes", and only when it is printed as
  // a plain number: with `human`, 1000 is still "1000 bytes".
  return std::to_string(added) + " added, " + std::to_string(removed) + " removed, " +
         std::to_string(changed) + " changed, " + std::to_string(diff.compared - changed) +
         " unchanged; the differing entries hold " +
         (human && before >= 1024 ? HumanSize(before) : std::to_string(before) + " bytes") +
         " before, " + (human ? HumanSize(after) : std::to_string(after)) + " after";
}

// Compares with a progress bar; Ctrl+C stops it (the caller reports the status).
Result<DiffResult> Compare(const Pack& pack, const std::string& other, bool folder,
                           unsigned threads, const Pack* otherPack, const NamePatterns& exclude) {
  ProgressBar bar("comparing");
  DiffOptions options;
  options.threads = threads;
  // Only the address is stored, so the caller's patterns must live until the comparison returns.
  options.exclude = &exclude;
  // The callback holds a reference to the local bar, which is fine because `options` does not
  // outlive this function. Returning false is what asks the comparison to stop.
  options.progress = [&bar](size_t done, size_t total) {
    bar.Update(done, total);
    return !InterruptGuard::Interrupted();
  };
  // `other` is used only for a folder and `otherPack` only for a pack; the latter is dereferenced
  // unchecked, so it must not be null when `folder` is false.
  auto result =
      folder ? DiffPackWithFolder(pack, other, options) : DiffPacks(pack, *otherPack, options);
  bar.Finish();
  return result;
}

// The texts that diff -p shows line by line: those the viewer's editor opens.
bool IsEditedText(std::string_view gbkName) {
  // Lower-casing first makes "A.INI" and "a.ini" count alike.
  const std::string ext = AsciiLowerGbk(EntryExtension(gbkName));
  return ext == "ini" || ext == "txt" || ext == "xml";
}

// GBK content as UTF-8 text, or nothing when it holds a zero byte or a byte that is no GBK
// character: such content is shown as binary rather than changed on the way.
std::optional<std::string> GbkText(ByteView content) {
  const std::string_view gbk = AsText(content);
  if (gbk.find('\0') != std::string_view::npos) return std::nullopt;
  auto utf8 = GbkTextToUtf8(gbk);
  if (!utf8) return std::nullopt;
  return std::move(*utf8);
}

// The changes of diff -p: for a changed text entry, a unified diff of its old and new lines;
// for any other changed entry, one line that says it is binary.
class PatchText {
 public:
  // A null `newPack` means that the new side is `folder`. The packs are kept by reference and
  // pointer, so both must outlive this object.
  PatchText(const Pack& oldPack, const Pack* newPack, std::string folder)
      : old_(oldPack), new_(newPack), folder_(std::move(folder)) {}

  /// What follows the line of `l`; empty for a line that is not a change. Fails when a side
  /// cannot be read.
  Result<std::string> Of(const DiffLine& l) {
    if (l.status != DiffStatus::Changed) return std::string();
    // Two packs may spell the name differently, so the new name comes from the new pack's own
    // table. Against a folder there is no second entry name, and the old one stands for both.
    const std::string_view newName =
        new_ ? new_->Entries().Name(l.newIndex) : std::string_view(l.name);
    // Decided by name before anything is read, so large binary entries cost nothing here.
    if (!IsEditedText(l.name) || !IsEditedText(newName)) return std::string(BINARY);
    const auto oldSize = old_.FileSize();
    if (!oldSize) return oldSize.failure();
    BodyFault fault = BodyFault::None;
    // Both sides are needed at once for the diff, so each has its own pair of buffers; with shared
    // ones, reading the new side could overwrite the old text.
    const ByteView before =
        ContentAsWritten(old_, l.oldIndex, *oldSize, oldStored_, oldUnpacked_, fault);
    ByteView after;
    std::string newLabel;
    if (new_) {
      const auto newSize = new_->FileSize();
      if (!newSize) return newSize.failure();
      after = ContentAsWritten(*new_, l.newIndex, *newSize, newStored_, newUnpacked_, fault);
      newLabel = NameText(newName);
    } else {
      const std::string shown = (std::filesystem::path(folder_) / l.file).string();
      // The folder is opened at the first changed text entry and the handle is kept for the later
      // ones. A comparison of two packs never gets here.
      if (!base_) {
        auto opened = OpenFolderToWalk(folder_, "cannot open the folder " + folder_);
        if (!opened) return opened.failure();
        base_.emplace(std::move(*opened));
      }
      if (Status s = ReadFileBelow(base_->Native(), l.file, shown, file_); !s) return s.failure();
      // A view into `file_`, which the next call fills again. It is not kept past this call, since
      // the result is a string of its own.
      after = ByteView(file_);
      newLabel = EscapeControlBytes(shown);
    }
    const auto oldText = GbkText(before), newText = GbkText(after);
    // One side that is not clean text is enough to make the whole change binary.
    if (!oldText || !newText) return std::string(BINARY);
    return UnifiedDiff(*oldText, *newText, NameText(l.name), newLabel);
  }

 private:
  static constexpr const char* BINARY = "Binary entries differ\n";
  const Pack& old_;
  const Pack* new_;
  std::string folder_;
  std::optional<FileHandle> base_;
  Bytes oldStored_, oldUnpacked_, newStored_, newUnpacked_, file_;
};

// The exit status carries the answer as with diff(1): 0 for equal, 1 for different, 2 for trouble.
// That is why failures to open or compare return EXIT_USAGE here, while Sync returns EXIT_FAILED
// for them.
int Diff(const std::string& oldPath, const std::string& newPath, bool stat, bool json, bool patch,
         bool human, unsigned threads, const NamePatterns& exclude) {
  if (IsFolder(oldPath)) {
    PrintError(oldPath + " is a folder; compare a pack with its folder as 'zrk diff PACK FOLDER'");
    return EXIT_USAGE;
  }
  const bool folder = IsFolder(newPath);
  auto pack = OpenPackOrReport(oldPath, OpenMode::ReadBodies);
  if (!pack) return EXIT_USAGE;
  std::unique_ptr<Pack> newPack;
  if (!folder && !(newPack = OpenPackOrReport(newPath, OpenMode::ReadBodies))) return EXIT_USAGE;
  InterruptGuard interrupts;
  auto diff = Compare(*pack, newPath, folder, threads, newPack.get(), exclude);
  // Checked before the result, because a comparison cut short by Ctrl+C must be reported as
  // interrupted and not as an error or as a list of differences.
  if (InterruptGuard::Interrupted()) {
    PrintError("interrupted");
    return InterruptGuard::ExitStatus();
  }
  if (!diff) {
    PrintError(diff.error());
    return EXIT_USAGE;
  }
  PrintNotes(*diff);
  // With -q only the exit status tells the outcome, and the work for -p is skipped as well.
  if (!Quiet()) {
    if (json) {
      WriteOut(Json(*diff));
    } else {
      std::string out;
      PatchText patchText(*pack, newPack.get(), newPath);
      for (const DiffLine& l : diff->lines) {
        if (stat) {
          // Wide enough for any pair of sizes: the widths of 10 are minimums, and two 19-digit
          // numbers with the letter, three spaces and the final zero take 43 bytes.
          char sizes[48];
          std::snprintf(sizes, sizeof sizes, "%c %10s %10s ", char(l.status),
                        Size(l.oldSize, human).c_str(), Size(l.newSize, human).c_str());
          out += sizes + l.text + "\n";
        } else {
          out += Line(l) + "\n";
        }
        if (!patch) continue;
        auto text = patchText.Of(l);
        if (!text) {
          // One entry that cannot be read does not end the listing. Its line is already in `out`,
          // and the exit status stays 1 because the lines are not empty.
          PrintError("cannot show the changes of " + l.text + ": " + text.error());
          continue;
        }
        out += *text;
        // A large diff goes out as it is made, not held whole.
        if (out.size() >= (size_t(1) << 20)) {
          WriteOut(out);
          out.clear();
        }
      }
      if (stat) out += Summary(*diff, human) + "\n";
      WriteOut(out);
    }
  }
  // EXIT_FAILED stands for "different" here, not for a failed run.
  return diff->lines.empty() ? 0 : EXIT_FAILED;
}

// sync -v: after Ctrl+C, the changes not made are listed.
bool g_syncVerbose = false;

// "2 replaced, 1 added, 0 removed" for the changes made.
std::string Counts(const std::vector<DiffLine>& lines) {
  // Slot 0 counts replaced, 1 added and 2 everything else, the order in which they are printed.
  size_t counts[3] = {};
  for (const DiffLine& l : lines)
    ++counts[l.status == DiffStatus::Changed ? 0 : l.status == DiffStatus::Added ? 1 : 2];
  return std::to_string(counts[0]) + " replaced, " + std::to_string(counts[1]) + " added, " +
         std::to_string(counts[2]) + " removed";
}

// Runs in a fixed order: compare, plan, then apply. Every return before ApplySync leaves the pack
// as it was, so the messages up to there may say that nothing was changed.
int Sync(const std::string& packPath, const std::string& folder, bool add, bool remove, bool dryRun,
         unsigned threads, bool keepCase, const std::vector<std::string>& excludes) {
  if (!IsFolder(folder)) {
    PrintError(folder + " is not a folder");
    return EXIT_FAILED;
  }
  // Read through a mount of the pack itself, the folder would wait for the lock held here.
  if (Status s = CheckNotInMountOf(packPath, folder); !s) {
    PrintError(s.error());
    return EXIT_FAILED;
  }
  // The write lock is taken with the directory and held to the end: nothing can change the
  // pack between the comparison and the last change.
  auto pack = OpenPackOrReport(packPath, dryRun ? OpenMode::ReadBodies : OpenMode::Exclusive);
  if (!pack) return EXIT_FAILED;
  // An open for writing can still yield a read-only pack, so this is asked before time goes into
  // the comparison. A dry run writes nothing and does not need it.
  if (!dryRun && pack->IsReadOnly()) {
    PrintError("the pack is read-only: " + packPath + " could only be opened for reading");
    return EXIT_FAILED;
  }
  InterruptGuard interrupts;
  const NamePatterns exclude(excludes, CaseSensitive());
  auto diff = Compare(*pack, folder, true, threads, nullptr, exclude);
  if (InterruptGuard::Interrupted()) {
    PrintError("interrupted; nothing was changed");
    return InterruptGuard::ExitStatus();
  }
  if (!diff) {
    PrintError(diff.error());
    return EXIT_FAILED;
  }
  PrintNotes(*diff);
  const SyncPlan plan =
      PlanSync(*pack, *diff, add, remove, keepCase ? LetterCase::Keep : LetterCase::Lower);
  // A single name that cannot be stored stops the whole sync before the first write, in a dry run
  // too, instead of leaving part of the files added.
  if (!plan.refused.empty()) {
    for (const DiffLine& l : plan.refused)
      PrintError("cannot add " + (std::filesystem::path(folder) / l.file).string() + ": " +
                 l.nameError);
    PrintError("nothing was changed");
    return EXIT_FAILED;
  }
  // New files and missing ones that are left alone are listed as `svn status` lists them.
  std::string others;
  for (const DiffLine& l : plan.newFiles) others += "? " + l.text + "\n";
  for (const DiffLine& l : plan.missingFiles) others += "! " + l.text + "\n";
  std::string hint;
  if (!plan.newFiles.empty())
    hint += "; " + Count(plan.newFiles.size(), "new file", "new files") + " not added (--add)";
  if (!plan.missingFiles.empty())
    hint += "; " + Count(plan.missingFiles.size(), "entry", "entries") +
            " without a file kept (--delete)";

  // Returns 0 even when there are changes to make, unlike diff. The hint about --add and --delete
  // is not printed here.
  if (dryRun) {
    if (Quiet()) return 0;
    std::string out;
    for (const DiffLine& l : plan.changes) out += Line(l) + "\n";
    WriteOut(out + others);
    return 0;
  }

  // The callback lets Ctrl+C end the run early; `report` then splits the planned changes into
  // those done and those not done.
  const SyncReport report =
      ApplySync(*pack, folder, plan.changes, [] { return !InterruptGuard::Interrupted(); });
  std::string done;
  for (const DiffLine& l : report.done) done += Line(l) + "\n";
  // Only a stop without an error is handled here. When an error came as well, the branch below
  // reports it and still returns the interrupt status.
  if (report.stopped && report.failure.ok()) {
    // What was done goes out even with -q: the user must learn where the pack stands. What
    // was not is a count and the command that does it (every entry holds its old content or
    // its new one, so the same sync again finds just those); the names only with -v.
    WriteOut(done);
    std::vector<std::string> notDone;
    for (const DiffLine& l : report.notDone) notDone.push_back(Line(l));
    std::vector<std::string> again = {"zrk", "sync"};
    if (add) again.push_back("--add");
    if (keepCase) again.push_back("--keep-case");
    if (remove) again.push_back("--delete");
    for (const std::string& pattern : excludes) again.insert(again.end(), {"--exclude", pattern});
    // 2 is the default of `threads` in RegisterRoundTripCommands. The two must change together, or
    // the printed command would drop a count that the user chose.
    if (threads != 2) again.insert(again.end(), {"-j", std::to_string(threads)});
    again.insert(again.end(), {packPath, folder});
    ReportInterrupted("interrupted: " + std::to_string(report.done.size()) + " of " +
                          Count(plan.changes.size(), "change", "changes") + " done (" +
                          Counts(report.done) + "); " + std::to_string(notDone.size()) +
                          " not done",
                      notDone, g_syncVerbose, again);
    return InterruptGuard::ExitStatus();
  }
  if (!report.failure.ok()) {
    // What was done goes out even with -q: the user must learn where the pack stands.
    WriteOut(done);
    // The first change not done is named as the one that failed. With none left over, the error
    // belongs to no single entry and is printed without a name.
    PrintError((report.notDone.empty() ? "cannot sync: "
                                       : "cannot sync " + report.notDone.front().text + ": ") +
               report.failure.error());
    std::string notDone;
    for (const DiffLine& l : report.notDone) notDone += "  " + Line(l) + "\n";
    PrintError("stopped after " + std::to_string(report.done.size()) + " of " +
               Count(plan.changes.size(), "change", "changes") + " (" + Counts(report.done) +
               "); not done:");
    // Not sent through PrintError, which would turn the line breaks between the names into "%0A".
    std::fputs(notDone.c_str(), stderr);  // each name is escaped already
    return report.stopped ? InterruptGuard::ExitStatus() : EXIT_FAILED;
  }
  if (!Quiet()) {
    const std::string summary = plan.changes.empty()
                                    ? packPath + " already holds what " + folder + " holds"
                                    : "synced " + packPath + ": " + Counts(report.done);
    // Only the summary is escaped, since it holds paths as the user typed them. Escaping the whole
    // string would also replace the line breaks of the lists before it.
    WriteOut(done + others + EscapeControlBytes(summary + hint) + "\n");
  }
  if (!plan.changes.empty()) PrintCompactHint(*pack);
  return 0;
}

}  // namespace

void RegisterRoundTripCommands(CLI::App& app) {
  // Static because CLI11 keeps references to these and fills them during the parse, after this
  // function has returned; the actions read them later still. `threads` and `excludes` are bound
  // to both commands.
  static std::string oldPath, newPath, pack, folder;
  static bool stat = false, json = false, add = false, remove = false, dryRun = false,
              keepCase = false, patch = false, human = false;
  static unsigned threads = 2;
  static std::vector<std::string> excludes;

  auto* diff = app.add_subcommand(
      "diff", "Show the entries added (A), removed (D) or changed (M) from OLD to NEW");
  // -h gives sizes as ls -h does; help is --help alone here.
  diff->set_help_flag("--help", "Print this help message and exit");
  diff->add_option("OLD", oldPath, "The old pack")->required();
  diff->add_option("NEW", newPath, "The new pack, or a folder laid out as 'zrk unpack' writes it")
      ->required();
  auto* statFlag = diff->add_flag("--stat", stat, "Add the unpacked sizes and a summary line");
  auto* jsonFlag =
      diff->add_flag("--json", json, "Print a JSON array of status, name, oldSize, newSize")
          ->excludes(statFlag);
  diff->add_flag("-p,--patch", patch,
                 "Show the changed lines of ini, txt and xml entries as a unified diff (GBK as "
                 "UTF-8); of other entries, 'Binary entries differ'")
      ->excludes(jsonFlag);
  diff->add_flag("-h,--human-readable", human, "With --stat, sizes as 1.2K, 3.4M, 1.1G")
      ->needs(statFlag);
  AddExcludeOption(diff, excludes, "entries and files");
  diff->add_option("-j,--jobs", threads, "Worker threads")
      ->check(CLI::Range(1u, 64u))
      ->capture_default_str();
  diff->footer(
      "\nCompares unpacked content; exit status 0 when equal, 1 when different, 2 on an "
      "error.\n\nExamples:\n  zrk diff Old.zrk Data.zrk\n  zrk diff -p Data.zrk unpacked\n"
      "  zrk diff --stat -h --exclude '*.dds' Old.zrk Data.zrk");
  // The patterns are built inside the action because `excludes` and CaseSensitive() have their
  // final values only after the parse. The temporary lives until Diff returns, which covers the
  // pointer that Compare stores.
  AddCommand(app, diff, [] {
    return Diff(oldPath, newPath, stat, json, patch, human, threads,
                NamePatterns(excludes, CaseSensitive()));
  });

  auto* sync = app.add_subcommand(
      "sync", "Put the files of FOLDER that differ from their entries back into PACK");
  sync->add_option("PACK", pack, "The pack file")->required();
  sync->add_option("FOLDER", folder, "A folder laid out as 'zrk unpack' writes it")->required();
  sync->add_flag(
      "--add", add,
      "Add files that no entry maps to, named as unpack reads them back, A-Z lower-cased");
  sync->add_flag("--keep-case", keepCase,
                 "With --add, keep the letter case of the files' names (default: A-Z lower-cased)");
  sync->add_flag("--delete", remove, "Remove entries whose file is missing");
  sync->add_flag("-n,--dry-run", dryRun, "Print what would be done, as diff does, and do nothing");
  sync->add_option("-j,--jobs", threads, "Worker threads for the comparison")
      ->check(CLI::Range(1u, 64u))
      ->capture_default_str();
  // Bound to the file-level flag, which Sync reads directly instead of taking it as a parameter.
  sync->add_flag("-v,--verbose", g_syncVerbose, "After Ctrl+C, list the changes not made");
  AddExcludeOption(sync, excludes, "files and entries (never added, replaced or removed)");
  sync->footer(
      "\nExamples:\n  zrk sync --add --delete Data.zrk unpacked\n"
      "  zrk sync --exclude 'data/config/*' Data.zrk unpacked");
  AddCommand(app, sync,
             [] { return Sync(pack, folder, add, remove, dryRun, threads, keepCase, excludes); });
}

}  // namespace zrk::cli
