// Commands that write entries out as files: extract, unpack.
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Interrupt.h"
#include "core/export/ExportEngine.h"
#include "core/names/Gbk.h"
#include "core/system/MemoryBudget.h"

namespace zrk::cli {
namespace {

// Runs the export with a progress bar; Ctrl+C stops it after the files in hand, which are
// written whole. Prints every entry that was not written as it is and returns the status.
int RunExport(const Pack& pack, ExportRequest request, const char* label) {
  ProgressBar bar(label);
  request.pack = &pack;
  request.progress = [&bar](size_t done, size_t total) {
    bar.Update(done, total);
    return !InterruptGuard::Interrupted();
  };
  InterruptGuard interrupts;
  auto result = ExportEntries(request);
  bar.Finish();
  if (!result) {
    PrintError(result.error());
    return EXIT_FAILED;
  }
  const EntryTable& table = pack.Entries();
  auto name = [&](size_t index) {
    return table.Contains(index) ? NameText(table.Name(index)) : "#" + std::to_string(index);
  };
  for (const ExportProblem& p : result->problems) PrintError(name(p.index) + ": " + p.reason);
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
  const std::string where = request.outputDir.string();
  const std::string counts = std::to_string(result->written.size()) + " of " +
                             Count(result->total, "entry", "entries") + " written to " + where;
  if (result->cancelled) {
    PrintError("interrupted: " + counts);
    return InterruptGuard::Interrupted() ? InterruptGuard::ExitStatus() : EXIT_FAILED;
  }
  if (!Quiet()) {
    std::string line = counts;
    if (!result->kept.empty())
      line += "; " + Count(result->kept.size(), "existing file", "existing files") + " kept";
    std::printf("%s\n", line.c_str());
  }
  return result->problems.empty() && !shadowed ? 0 : EXIT_FAILED;
}

int Extract(const std::string& path, const std::string& dir, bool flat, bool png,
            const std::vector<std::string>& names, unsigned threads, bool keepExisting,
            const std::string& memory) {
  uint64_t budget = 0;
  if (!memory.empty()) {
    auto parsed = ParseMemorySize(memory);
    if (!parsed) {
      PrintError("--memory: " + parsed.error());
      return EXIT_USAGE;
    }
    budget = *parsed;
  }
  auto pack = OpenPackOrReport(path, OpenMode::ReadBodies);
  if (!pack) return EXIT_FAILED;
  bool missing = false;
  std::vector<size_t> indexes = ResolveNames(*pack, names, true, missing);
  ExportRequest request;
  request.entries = std::move(indexes);
  request.outputDir = dir;
  request.layout = flat ? ExportLayout::Flat : ExportLayout::Tree;
  request.threads = threads;
  request.keepExisting = keepExisting;
  request.imagesAsPng = png;
  request.memoryBudget = budget;
  const int status = RunExport(*pack, std::move(request), "extracting");
  return missing ? EXIT_FAILED : status;
}

int Unpack(const std::string& path, const std::string& dir, unsigned threads, bool keepExisting) {
  auto pack = OpenPackOrReport(path, OpenMode::ReadBodies);
  if (!pack) return EXIT_FAILED;
  ExportRequest request;
  request.outputDir = dir;
  request.threads = threads;
  request.keepExisting = keepExisting;
  return RunExport(*pack, std::move(request), "unpacking");
}

}  // namespace

void RegisterExportCommands(CLI::App& app) {
  // Without -o, entries go into the current folder, as unzip and tar write them.
  static std::string pack, dir = ".", memory;
  static std::vector<std::string> names;
  static bool flat = false;
  static bool keep = false;
  static bool png = false;
  static unsigned threads = 2;

  auto* extract = app.add_subcommand(
      "extract",
      "Write the named entries below DIR (or here), unpacked, with their folders by default");
  extract->add_option("PACK", pack, "The pack file")->required();
  extract->add_option("-o,--output", dir,
                      "The output folder (made when missing); the current folder by default");
  extract->add_flag("--flat", flat, "Write each entry under its file name alone, in DIR itself");
  extract->add_flag("--png", png,
                    "Write DDS, TGA, BMP and JPG entries as PNG pictures (alpha kept), named "
                    "with .png; other entries as they are");
  extract->add_option("-j,--jobs", threads, "Worker threads")
      ->check(CLI::Range(1u, 64u))
      ->capture_default_str();
  extract->add_flag("-n,--skip-existing", keep, "Keep files that are already there");
  extract->add_option("--memory", memory,
                      "Memory the workers may hold at once, e.g. 2G (default: a quarter of this "
                      "machine's); a picture that needs more is converted alone");
  extract
      ->add_option("NAME", names,
                   "Entry names (..\\data\\a.ini or data/a.ini) or wildcard patterns "
                   "(*, ?, [...]); a pattern must match some entry")
      ->required();
  extract->footer(
      "\nExamples:\n  zrk extract Data.zrk -o out data/config/game.ini\n"
      "  zrk extract Data.zrk -o sounds --flat '*.ogg' '*.wav'");
  AddCommand(app, extract,
             [] { return Extract(pack, dir, flat, png, names, threads, keep, memory); });

  auto* unpack = app.add_subcommand(
      "unpack", "Write every entry below DIR (or here), unpacked, with its folders");
  unpack->add_option("PACK", pack, "The pack file")->required();
  unpack->add_option("-o,--output", dir,
                     "The output folder (made when missing); the current folder by default");
  unpack->add_option("-j,--jobs", threads, "Worker threads")
      ->check(CLI::Range(1u, 64u))
      ->capture_default_str();
  unpack->add_flag("-n,--skip-existing", keep, "Keep files that are already there");
  unpack->footer(
      "\nExamples:\n  zrk unpack Data.zrk -o unpacked\n  cd unpacked && zrk unpack ../Data.zrk");
  AddCommand(app, unpack, [] { return Unpack(pack, dir, threads, keep); });
}

}  // namespace zrk::cli
