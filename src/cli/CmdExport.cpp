// Commands that write entries out as files: extract, unpack.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/Cli.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "core/export/ExportEngine.h"
#include "core/export/UnpackPlan.h"
#include "core/names/Gbk.h"
#include "core/system/MemoryBudget.h"

namespace zrk::cli {
namespace {

// What extract or unpack was asked on the command line, for the command that finishes a run
// that a signal stopped.
struct Asked {
  const char* command = "unpack";
  std::string pack, dir;
  std::vector<std::string> names, excluded;
  bool flat = false, png = false, keep = false, overwrite = false, verbose = false;
  bool dryRun = false;
  unsigned threads = 2;
  std::string memory;
};

// The command that writes what an interrupted run did not. The files written so far are
// whole, and -n keeps them without reading them again; that a file was written shows that the
// check for files in the way was passed. But where two entries go to one file and the later
// one was not reached, -n would write the earlier one's content there: then, as before any
// file was written, the same command again, which finds the files written so far equal to
// their entries and leaves them (as does --overwrite).
std::vector<std::string> FinishCommand(const Asked& a, const ExportResult& r) {
  std::vector<std::string> w = {"zrk", a.command};
  if (a.keep || (!a.overwrite && !r.sharedFiles && !r.written.empty()))
    w.push_back("-n");
  else if (a.overwrite)
    w.push_back("--overwrite");
  if (a.flat) w.push_back("--flat");
  if (a.png) w.push_back("--png");
  if (a.threads != 2) w.insert(w.end(), {"-j", std::to_string(a.threads)});
  if (!a.memory.empty()) w.insert(w.end(), {"--memory", a.memory});
  // The same entries again: the patterns must match as they did.
  if (CaseSensitive()) w.push_back("--case-sensitive");
  for (const std::string& pattern : a.excluded) w.insert(w.end(), {"--exclude", pattern});
  w.insert(w.end(), {a.pack, "-o", a.dir});
  w.insert(w.end(), a.names.begin(), a.names.end());
  return w;
}

// "3 of 5 entries written to DIR", with the files found already holding their content, those
// kept, and the empty files that stand for bodies that could not be read. A dry run says
// "would be written".
std::string Counts(const ExportResult& r, const std::string& where, bool dryRun = false) {
  size_t empty = 0;
  for (const ExportProblem& p : r.problems) empty += p.writtenEmpty ? 1 : 0;
  std::string line = std::to_string(r.written.size()) + " of " +
                     Count(r.total, "entry", "entries") +
                     (dryRun  ? " would be written to "
                      : empty ? " written whole to "
                              : " written to ") +
                     where;
  if (!r.unchanged.empty())
    line += "; " + std::to_string(r.unchanged.size()) + " already there with the same content";
  if (!r.kept.empty())
    line += "; " + Count(r.kept.size(), "existing file", "existing files") + " kept";
  if (empty)
    line += "; " + std::to_string(empty) +
            (empty == 1 ? " could not be read: its file is empty"
                        : " could not be read: their files are empty");
  return line;
}

// The requested entries that the run did not reach, in request order.
std::vector<size_t> NotReached(const ExportResult& r, const ExportRequest& request,
                               size_t entries) {
  std::vector<bool> settled(entries + 1, false);
  auto settle = [&](size_t index) {
    if (index <= entries) settled[index] = true;
  };
  for (const size_t i : r.written) settle(i);
  for (const size_t i : r.unchanged) settle(i);
  for (const size_t i : r.kept) settle(i);
  for (const ExportProblem& p : r.problems) settle(p.index);
  for (const auto& pair : r.replaced) settle(pair.first);
  std::vector<size_t> left;
  auto look = [&](size_t index) {
    if (index >= 1 && index <= entries && !settled[index]) left.push_back(index);
  };
  if (request.entries)
    for (const size_t i : *request.entries) look(i);
  else
    for (size_t i = 1; i <= entries; ++i) look(i);
  return left;
}

// Refuses the run: files that hold something else would be overwritten. Lists the first few.
// A dry run says the same: the run would write nothing.
int ReportInTheWay(const ExportResult& r, const std::string& where) {
  constexpr size_t SHOWN = 5;
  const size_t n = r.inTheWay.size();
  PrintError(
      "nothing was written: " + Count(n, "file", "files") + " in " + where +
      (n == 1 ? " holds other content than its entry" : " hold other content than their entries") +
      " and would be overwritten:");
  std::string lines;
  for (size_t k = 0; k < std::min(n, SHOWN); ++k)
    lines += "  " + EscapeControlBytes(r.inTheWay[k].second.string()) + "\n";
  if (n > SHOWN) lines += "  and " + std::to_string(n - SHOWN) + " more\n";
  std::fputs(lines.c_str(), stderr);
  PrintError("--overwrite replaces them; -n keeps them and writes the rest");
  return EXIT_FAILED;
}

// What the run would do, worked out without writing anything: the file each entry gets, by
// the claims that the export makes (a later entry of one file replaces the earlier one, or
// with -n is kept out), and, for a file already there, whether it holds the entry's content
// (read and unpacked only then). Prints the files that would be written, one a line, then
// the run's errors and summary line, and ends as the run would end.
int DryRunExport(const Pack& pack, const ExportRequest& request, const Asked& asked) {
  namespace fs = std::filesystem;
  const EntryTable& table = pack.Entries();
  const std::string where = request.outputDir.string();
  std::error_code ec;
  if (fs::exists(request.outputDir, ec) && !fs::is_directory(request.outputDir, ec)) {
    PrintError("cannot create the output folder " + where + ": it is not a folder");
    return EXIT_FAILED;
  }
  struct Job {
    size_t index;
    const std::string* path;
    bool dropped = false;
  };
  PathClaims claims(table, {.rename = false, .keep = asked.keep});
  const size_t from = (request.outputDir / "").string().size();
  std::vector<Job> jobs;
  ExportResult r;
  auto plan = [&](size_t index) {
    auto out = EntryOutputPath(request.outputDir, table.Name(index), request.layout);
    if (!out) {
      r.problems.push_back({index, "refused: " + out.error(), false, out.kind()});
      return;
    }
    const PathClaims::Outcome claim = claims.Claim(out->string(), from, index, jobs.size());
    if (claim.refused) {
      r.problems.push_back({index, claim.reason});
    } else if (claim.keptOut) {
      r.kept.push_back(index);
    } else {
      if (claim.replaces) {
        jobs[*claim.replaces].dropped = true;
        r.replaced.emplace_back(jobs[*claim.replaces].index, index);
      }
      jobs.push_back({index, claim.path});
    }
  };
  if (request.entries) {
    r.total = request.entries->size();
    for (const size_t index : *request.entries) plan(index);
  } else {
    r.total = table.Size();
    for (size_t index = 1; index <= table.Size(); ++index) plan(index);
  }
  const auto fileSize = pack.FileSize();
  if (!fileSize) {
    PrintError(fileSize.error());
    return EXIT_FAILED;
  }
  Bytes stored, unpacked;
  std::vector<const Job*> toWrite;
  for (const Job& job : jobs) {
    if (job.dropped) continue;
    const fs::file_status st = fs::symlink_status(*job.path, ec);
    if (!fs::exists(st)) {
      toWrite.push_back(&job);
    } else if (asked.keep) {
      r.kept.push_back(job.index);
    } else {
      BodyFault fault;
      const ByteView content =
          ContentAsWritten(pack, job.index, *fileSize, stored, unpacked, fault);
      bool same = false;
      if (fs::is_regular_file(st) && fs::file_size(*job.path, ec) == content.size() && !ec) {
        auto read = ReadWholeFile(*job.path);
        same = read && std::ranges::equal(ByteView(*read), content);
      }
      if (same && fault == BodyFault::None)
        r.unchanged.push_back(job.index);
      else if (asked.overwrite)
        toWrite.push_back(&job);
      else
        r.inTheWay.emplace_back(job.index, *job.path);
    }
  }
  if (!r.inTheWay.empty()) return ReportInTheWay(r, where);
  std::string lines;
  for (const Job* job : toWrite) {
    lines += EscapeControlBytes(*job->path) + "\n";
    r.written.push_back(job->index);
  }
  WriteOut(lines);
  auto name = [&](size_t index) { return NameText(table.Name(index)); };
  for (const ExportProblem& p : r.problems) PrintError(name(p.index) + ": " + p.reason);
  for (const auto& [earlier, later] : r.replaced)
    PrintError(name(earlier) + ": not written, the later entry " + name(later) +
               " goes to the same file");
  if (!Quiet()) WriteOut(Counts(r, where, true) + "\n");
  return r.problems.empty() ? 0 : EXIT_FAILED;
}

// Runs the export with a progress bar; Ctrl+C stops it after the files in hand, which are
// written whole. Prints every entry that was not written as it is and returns the status.
int RunExport(const Pack& pack, ExportRequest request, const Asked& asked) {
  if (asked.dryRun) return DryRunExport(pack, request, asked);
  ProgressBar bar(std::string(asked.command) == "extract" ? "extracting" : "unpacking");
  request.pack = &pack;
  request.progress = [&bar](size_t done, size_t total) {
    bar.Update(done, total);
    return !InterruptGuard::Interrupted();
  };
  // A file is replaced only when asked, and never by the content it holds already; a full
  // disk ends the run at once rather than failing every entry after it in turn.
  request.keepExisting = asked.keep;
  request.skipUnchanged = true;
  request.refuseChanged = !asked.overwrite;
  request.stopWhenFull = true;
  InterruptGuard interrupts;
  auto result = ExportEntries(request);
  bar.Finish();
  if (!result) {
    PrintError(result.error());
    return EXIT_FAILED;
  }
  const std::string where = request.outputDir.string();
  if (!result->inTheWay.empty()) return ReportInTheWay(*result, where);
  const EntryTable& table = pack.Entries();
  auto name = [&](size_t index) {
    return table.Contains(index) ? NameText(table.Name(index)) : "#" + std::to_string(index);
  };
  // Out of room, every entry in hand fails alike: one message says it for all of them.
  const ExportProblem* full = nullptr;
  size_t fullCount = 0;
  for (const ExportProblem& p : result->problems) {
    if (result->outOfSpace && p.kind == ErrorKind::NoSpace) {
      if (!full) full = &p;
      ++fullCount;
      continue;
    }
    PrintError(name(p.index) + ": " + p.reason);
  }
  // Not a failure: written one after another, the later entry would have replaced the file
  // too. But the user asked for both and gets one, so say which. Where a picture converted to
  // PNG takes another entry's file, that is this run's doing: a failure, as any entry not
  // written is.
  auto converted = [&](size_t index) {
    return request.imagesAsPng && table.Contains(index) && IsPngConvertibleName(table.Name(index));
  };
  bool shadowed = false;
  for (const auto& [earlier, later] : result->replaced) {
    const bool byConversion = converted(earlier) || converted(later);
    shadowed = shadowed || byConversion;
    PrintError(name(earlier) + ": not written, the later entry " + name(later) +
               (converted(later) ? ", converted to PNG," : "") + " goes to the same file");
  }
  const std::string counts = Counts(*result, where);
  const std::vector<size_t> left = NotReached(*result, request, table.Size());
  if (result->outOfSpace) {
    PrintError("stopped, out of space: " + counts + "; " + std::to_string(left.size() + fullCount) +
               " not written" + (full ? " (" + full->reason + ")" : std::string()));
    return EXIT_FAILED;
  }
  if (result->cancelled) {
    const std::string summary =
        "interrupted: " + counts + "; " + std::to_string(left.size()) + " not done";
    if (!InterruptGuard::Interrupted()) {
      PrintError(summary);
      return EXIT_FAILED;
    }
    std::vector<std::string> names;
    for (const size_t i : left) names.push_back(name(i));
    ReportInterrupted(summary, names, asked.verbose, FinishCommand(asked, *result));
    return InterruptGuard::ExitStatus();
  }
  if (!Quiet()) std::printf("%s\n", counts.c_str());
  return result->problems.empty() && !shadowed ? 0 : EXIT_FAILED;
}

int Extract(const Asked& asked) {
  uint64_t budget = 0;
  if (!asked.memory.empty()) {
    auto parsed = ParseMemorySize(asked.memory);
    if (!parsed) {
      PrintError("--memory: " + parsed.error());
      return EXIT_USAGE;
    }
    budget = *parsed;
  }
  auto pack = OpenPackOrReport(asked.pack, OpenMode::ReadBodies);
  if (!pack) return EXIT_FAILED;
  bool missing = false;
  std::vector<size_t> indexes = ResolveNames(*pack, asked.names, true, missing, true);
  // Where no name found anything, there is nothing to write and nothing to sum up.
  if (missing && indexes.empty()) return EXIT_FAILED;
  ExportRequest request;
  request.entries = WithoutExcluded(*pack, std::move(indexes), asked.excluded);
  request.outputDir = asked.dir;
  request.layout = asked.flat ? ExportLayout::Flat : ExportLayout::Tree;
  request.threads = asked.threads;
  request.imagesAsPng = asked.png;
  request.memoryBudget = budget;
  // A name that finds nothing fails a run that went well; one stopped by a signal says so.
  const int status = RunExport(*pack, std::move(request), asked);
  return missing && status == 0 ? EXIT_FAILED : status;
}

int Unpack(const Asked& asked) {
  auto pack = OpenPackOrReport(asked.pack, OpenMode::ReadBodies);
  if (!pack) return EXIT_FAILED;
  ExportRequest request;
  if (!asked.excluded.empty()) {
    std::vector<size_t> all(pack->Entries().Size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i + 1;
    request.entries = WithoutExcluded(*pack, std::move(all), asked.excluded);
  }
  request.outputDir = asked.dir;
  request.threads = asked.threads;
  return RunExport(*pack, std::move(request), asked);
}

// The options that decide what becomes of files already there, for `cmd`.
void AddExistingFileOptions(CLI::App* cmd, Asked& a) {
  auto* keep = cmd->add_flag("-n,--no-clobber,--skip-existing", a.keep,
                             "Keep files that are already there and write the rest");
  cmd->add_flag("--overwrite", a.overwrite,
                "Write over files that hold other content than their entries (by default "
                "nothing is written then)")
      ->excludes(keep);
  cmd->add_flag("-v,--verbose", a.verbose, "After Ctrl+C, list the entries not written");
}

}  // namespace

void RegisterExportCommands(CLI::App& app) {
  // Without -o, entries go into the current folder, as unzip and tar write them.
  static Asked extractAsked, unpackAsked;
  Asked& x = extractAsked;
  Asked& u = unpackAsked;
  x.command = "extract";
  x.dir = u.dir = ".";

  auto* extract = app.add_subcommand(
      "extract",
      "Write the named entries below DIR (or here), unpacked, with their folders by default");
  extract->add_option("PACK", x.pack, "The pack file")->required();
  extract->add_option("-o,--output", x.dir,
                      "The output folder (made when missing); the current folder by default");
  extract->add_flag("--flat", x.flat, "Write each entry under its file name alone, in DIR itself");
  extract->add_flag("--png", x.png,
                    "Write DDS, TGA, BMP and JPG entries as PNG pictures (alpha kept), named "
                    "with .png; other entries as they are");
  extract->add_option("-j,--jobs", x.threads, "Worker threads")
      ->check(CLI::Range(1u, 64u))
      ->capture_default_str();
  AddExistingFileOptions(extract, x);
  extract->add_option("--memory", x.memory,
                      "Memory the workers may hold at once, e.g. 2G (default: a quarter of this "
                      "machine's); a picture that needs more is converted alone");
  AddExcludeOption(extract, x.excluded, "entries");
  extract
      ->add_option("NAME", x.names,
                   "Entry names (..\\data\\a.ini or data/a.ini), folders (data/config: every "
                   "entry below it) or wildcard patterns (*, ?, [...]); each must find some entry")
      ->required();
  extract->footer(
      "\nA file already there with other content than its entry's stops the run before anything\n"
      "is written, unless -n or --overwrite says what to do with it.\n"
      "\nExamples:\n  zrk extract Data.zrk -o out data/config/game.ini\n"
      "  zrk extract Data.zrk -o sounds --flat '*.ogg' '*.wav'\n"
      "  zrk extract Data.zrk -o out data/config --exclude '*.bak'");
  AddCommand(app, extract, [] { return Extract(extractAsked); });

  auto* unpack = app.add_subcommand(
      "unpack", "Write every entry below DIR (or here), unpacked, with its folders");
  unpack->add_option("PACK", u.pack, "The pack file")->required();
  unpack->add_option("-o,--output", u.dir,
                     "The output folder (made when missing); the current folder by default");
  unpack->add_option("-j,--jobs", u.threads, "Worker threads")
      ->check(CLI::Range(1u, 64u))
      ->capture_default_str();
  AddExistingFileOptions(unpack, u);
  AddExcludeOption(unpack, u.excluded, "entries");
  // -n keeps existing files here, as cp and unzip take it.
  unpack->add_flag("--dry-run", u.dryRun,
                   "Print the files that would be written and the summary, and write nothing");
  unpack->footer(
      "\nA file already there with other content than its entry's stops the run before anything\n"
      "is written, unless -n or --overwrite says what to do with it.\n"
      "\nExamples:\n  zrk unpack Data.zrk -o unpacked\n  cd unpacked && zrk unpack ../Data.zrk\n"
      "  zrk unpack --dry-run --exclude '*.ogg' --exclude data/movies Data.zrk -o unpacked");
  AddCommand(app, unpack, [] { return Unpack(unpackAsked); });
}

}  // namespace zrk::cli
