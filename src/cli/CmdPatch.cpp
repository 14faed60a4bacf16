// Commands for patch files: patch (write one from chosen entries) and patch-list.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/Cli.h"
#include "cli/Interrupt.h"
#include "core/compare/PackDiff.h"
#include "core/names/Gbk.h"
#include "core/patch/PatchCipher.h"
#include "core/patch/PatchFile.h"
#include "core/system/FileIo.h"

namespace zrk::cli {
namespace {

// The key text: the built-in one, or the bytes of --key-file less one final line ending (an
// editor adds one). The key itself never appears in a message.
std::optional<std::string> LoadKey(const std::string& keyFile) {
  if (keyFile.empty()) return DefaultPatchIndexKey();
  // A key is one line of text; a large file given by mistake is not read into memory.
  constexpr uintmax_t MAX_KEY_FILE = 64 * 1024;
  std::error_code ec;
  if (const uintmax_t size = std::filesystem::file_size(keyFile, ec); !ec && size > MAX_KEY_FILE) {
    PrintError(keyFile + ": " + std::to_string(size) +
               " bytes is too large for a key file (at most " + std::to_string(MAX_KEY_FILE) + ")");
    return std::nullopt;
  }
  auto bytes = ReadWholeFile(keyFile);
  if (!bytes) {
    PrintError(bytes.error());
    return std::nullopt;
  }
  std::string key(AsText(*bytes));
  if (key.ends_with('\n')) key.pop_back();
  if (key.ends_with('\r')) key.pop_back();
  if (Status s = CheckPatchIndexKey(key); !s) {
    PrintError(keyFile + ": " + s.error());
    return std::nullopt;
  }
  return key;
}

// The entries of `pack` that are new or changed since the pack `oldPath`, in table order: the
// rows the patch window selects when it compares with an older pack. The names of the
// entries that `pack` no longer has go to `removed`.
std::optional<std::vector<size_t>> ChangedEntries(const Pack& pack, const std::string& oldPath,
                                                  std::vector<std::string>& removed) {
  auto old = OpenPackOrReport(oldPath, OpenMode::ReadBodies);
  if (!old) return std::nullopt;
  ProgressBar bar("comparing");
  DiffOptions options;
  options.progress = [&bar](size_t done, size_t total) {
    bar.Update(done, total);
    return !InterruptGuard::Interrupted();
  };
  auto diff = DiffPacks(*old, pack, options);
  bar.Finish();
  if (!diff) {
    if (!InterruptGuard::Interrupted()) PrintError(diff.error());
    return std::nullopt;
  }
  if (!Quiet())
    for (const DiffNote& note : diff->notes) PrintError(note.text + ": " + note.reason);
  for (const DiffLine& l : diff->lines)
    if (l.status == DiffStatus::Removed) removed.push_back(l.text);
  return AddedOrChanged(*diff);
}

// A patch only adds and replaces: the game keeps an entry that the new pack no longer has.
// Said even with -q, since the patch does less than the comparison asked for; the patch
// itself stands, and the status stays 0.
void ReportRemovals(const std::vector<std::string>& removed, const std::string& oldPath,
                    const std::string& path, const std::string& output) {
  if (removed.empty()) return;
  constexpr size_t LISTED = 10;
  const std::string written = output == "-" ? "the patch" : output;
  PrintError("warning: " + Count(removed.size(), "entry", "entries") + " of " + oldPath + " " +
             (removed.size() == 1 ? "is" : "are") + " not in " + path +
             "; a patch cannot carry removals, so " + written + " leaves " +
             (removed.size() == 1 ? "it" : "them") + " in place" +
             (removed.size() > LISTED ? " (" + std::to_string(LISTED) + " listed)" : "") + ":");
  std::string lines;
  for (size_t k = 0; k < removed.size() && k < LISTED; ++k) lines += "  " + removed[k] + "\n";
  if (removed.size() > LISTED)
    lines += "  and " + std::to_string(removed.size() - LISTED) + " more\n";
  std::fputs(lines.c_str(), stderr);  // each name is escaped already
}

// The entries that NAME arguments give, in the order given, an entry named twice twice: a
// name as FindEntryOrReport finds it, and one that holds `*`, `?` or `[` (and names no entry
// as it stands) as a wildcard pattern, its matches in table order. False, after saying
// which, when a name or pattern finds nothing.
bool NamedEntries(const Pack& pack, const std::vector<std::string>& names,
                  std::vector<size_t>& rows) {
  NameLookup lookup(pack.Entries());
  for (const std::string& name : names) {
    if (IsGlobPattern(name) && lookup.FindAll(name).empty()) {
      const std::vector<size_t> hits = lookup.Match(name, !CaseSensitive());
      if (hits.empty()) {
        PrintError("no entry matches \"" + name + "\" in " + pack.Path());
        return false;
      }
      rows.insert(rows.end(), hits.begin(), hits.end());
      continue;
    }
    const size_t index = FindEntryOrReport(lookup, pack, name);
    if (!index) return false;
    rows.push_back(index);
  }
  return true;
}

int Patch(const std::string& path, const std::string& output, const std::vector<std::string>& names,
          const std::string& keyFile, bool force, const std::string& changedSince) {
  const auto key = LoadKey(keyFile);
  if (!key) return EXIT_FAILED;
  const bool toStdout = output == "-";
  std::error_code ec;
  if (!toStdout && !force && std::filesystem::exists(output, ec)) {
    PrintError(output + " already exists; use --force to overwrite it");
    return EXIT_FAILED;
  }
  if (!changedSince.empty() && !names.empty()) {
    PrintError("--changed picks the entries itself; give no NAME with it");
    return EXIT_USAGE;
  }
  auto pack = OpenPackOrReport(path, OpenMode::ReadBodies);
  if (!pack) return EXIT_FAILED;
  InterruptGuard interrupts;
  std::vector<size_t> rows;
  std::vector<std::string> removed;
  if (!changedSince.empty()) {
    auto changed = ChangedEntries(*pack, changedSince, removed);
    if (InterruptGuard::Interrupted()) {
      PrintError("interrupted; " + output + " was not written");
      return InterruptGuard::ExitStatus();
    }
    if (!changed) return EXIT_FAILED;
    rows = std::move(*changed);
  }
  if (!NamedEntries(*pack, names, rows)) return EXIT_FAILED;
  Result<PatchSummary> summary = Error{};
  {
    ProgressBar bar("writing patch");
    auto progress = [&](size_t row, size_t count, int) {
      bar.Update(row, count);
      return !InterruptGuard::Interrupted();
    };
    if (toStdout) {
      auto sink = [](ByteView bytes) -> Status {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
          return Error{"cannot write to standard output"};
        return Status::Ok();
      };
      summary = WritePatchTo(*pack, rows, sink, *key, progress);
      if (summary && std::fflush(stdout) != 0) summary = Error{"cannot write to standard output"};
    } else {
      summary = WritePatch(*pack, rows, output, *key, progress);
    }
  }
  if (InterruptGuard::Interrupted()) {
    PrintError("interrupted; " + output + " was not written");
    return InterruptGuard::ExitStatus();
  }
  if (!summary) {
    PrintError(summary.error());
    return EXIT_FAILED;
  }
  // With the patch on standard output, the summary would be mixed into it.
  if (!Quiet() && !toStdout)
    std::printf("wrote %s: %s, %lld body bytes, %lld bytes in all\n", output.c_str(),
                Count(summary->entries, "entry", "entries").c_str(),
                static_cast<long long>(summary->bodyBytes),
                static_cast<long long>(summary->fileSize));
  std::fflush(stdout);  // the summary before the warning that follows it
  ReportRemovals(removed, changedSince, path, output);
  return 0;
}

int PatchList(const std::string& path, const std::string& keyFile) {
  const auto key = LoadKey(keyFile);
  if (!key) return EXIT_FAILED;
  auto lines = ReadPatchFileIndex(path, *key);
  if (!lines) {
    PrintError(path + ": " + lines.error());
    return EXIT_FAILED;
  }
  for (const PatchIndexLine& line : *lines)
    std::printf("%s\t%d\t%d\t%d\n", NameText(line.name).c_str(), line.offset, line.storedSize,
                line.unpackedSize);
  return 0;
}

}  // namespace

void RegisterPatchCommands(CLI::App& app) {
  static std::string pack, output, patchFile, keyFile;
  static std::vector<std::string> names;
  static bool force = false;
  static std::string changedSince;

  auto* patch = app.add_subcommand(
      "patch", "Write a patch file of the named entries' stored bodies (none: an empty patch)");
  patch->add_option("PACK", pack, "The pack file")->required();
  patch->add_option("NAME", names,
                    "Entry names, in order (a name may be given twice), or wildcard patterns "
                    "(*, ?, [...]) whose matches come in table order");
  patch
      ->add_option("-o,--output", output,
                   "The patch file to write, e.g. update.patch2; - for standard output")
      ->required();
  patch->add_option("--key-file", keyFile, "A file whose text replaces the built-in patch key");
  patch->add_flag("--force", force, "Overwrite the patch file when it exists");
  patch->add_option("--changed", changedSince,
                    "An older pack: write every entry of PACK added or changed since it; the "
                    "entries it has and PACK has not are named on standard error");
  patch->footer(
      "\nExamples:\n  zrk patch Data.zrk -o update.patch2 data/config/game.ini\n"
      "  zrk patch Data.zrk -o ui.patch2 'data/ui/*'\n"
      "  zrk patch --changed Old.zrk Data.zrk -o update.patch2\n"
      "\nA patch adds and replaces entries only: with --changed, the entries removed since OLD\n"
      "are named on standard error, and the status is still 0 when the patch was written.");
  AddCommand(app, patch, [] { return Patch(pack, output, names, keyFile, force, changedSince); });

  auto* list = app.add_subcommand(
      "patch-list", "Check a patch file and list its entries: name, offset, stored, unpacked");
  list->add_option("FILE", patchFile, "The patch file")->required();
  list->add_option("--key-file", keyFile, "A file whose text replaces the built-in patch key");
  list->footer("\nExample:\n  zrk patch-list update.patch2");
  AddCommand(app, list, [] { return PatchList(patchFile, keyFile); });
}

}  // namespace zrk::cli
