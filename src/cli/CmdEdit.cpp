// Commands that change or make a pack: add, replace, create.
#include <cstdio>
#include <filesystem>

#include "cli/Cli.h"
#include "cli/CompactHint.h"
#include "cli/Interrupt.h"
#include "core/names/Gbk.h"
#include "core/names/NamePatterns.h"
#include "core/pack/DirectoryStream.h"
#include "core/pack/PackBuilder.h"
#include "core/system/FileIo.h"
#include "core/system/MemoryBudget.h"
#include "core/system/Mounts.h"

namespace zrk::cli {
namespace {

// The functions here run their checks in order and return an exit status at the first one that
// fails. Add and Replace read the new content, open the pack, settle the entry by name and only
// then change it, while Create settles its options and target before it hands the folder to
// CreatePackFromFolder. RegisterEditCommands binds the command line to static variables, and its
// callbacks pass them on when a command runs. A dry run of add or create shares this path up to
// the point of writing.
int Add(const std::string& path, const std::string& name, const std::string& file, bool keepCase,
        bool dryRun) {
  // The file is read first: a file that cannot be read must not leave a half-made entry.
  auto content = ReadInput(file);
  if (!content) {
    PrintError(content.error());
    return EXIT_FAILED;
  }
  // The name is settled before the pack is opened, so a refused name never takes the exclusive
  // open.
  const auto newName =
      NewEntryNameOrReport(name, "add", keepCase ? LetterCase::Keep : LetterCase::Lower);
  if (!newName) return EXIT_FAILED;
  // The real run needs the exclusive open because AppendEntry writes to the pack; a dry run only
  // looks at the entry table.
  auto pack = OpenPackOrReport(path, dryRun ? OpenMode::ReadOnly : OpenMode::Exclusive);
  if (!pack) return EXIT_FAILED;
  // This has to follow the open, since the pack's own table tells whether the name is taken. True
  // means taken, the reverse of the checks above, so there is no negation here.
  if (NameTakenOrReport(pack->Entries(), *newName, "add")) return EXIT_FAILED;
  // Entries are numbered from 1 and a new one goes after the last, so a pack of 12 entries
  // announces entry 13. The real run prints the index that AppendEntry returns instead.
  if (dryRun) {
    // Every check of the run is made; the entry would come after the last one.
    if (!Quiet())
      std::printf("would add %s as entry %zu\n", NameText(*newName).c_str(),
                  pack->Entries().Size() + 1);
    return 0;
  }
  auto index = pack->AppendEntry(*newName, *content);
  if (!index) {
    PrintError(index.error());
    return EXIT_FAILED;
  }
  if (!Quiet()) std::printf("added %s as entry %zu\n", NameText(*newName).c_str(), *index);
  PrintCompactHint(*pack);
  return 0;
}

// The content is read before the pack is opened, so an unreadable FILE ends the command with the
// pack untouched. From the lookup on, the entry is addressed by its index alone.
int Replace(const std::string& path, const std::string& name, const std::string& file) {
  auto content = ReadInput(file);
  if (!content) {
    PrintError(content.error());
    return EXIT_FAILED;
  }
  auto pack = OpenPackOrReport(path, OpenMode::Exclusive);
  if (!pack) return EXIT_FAILED;
  const size_t index = FindEntryOrReport(*pack, name);
  // Index 0 is free to mean "not found" because entries count from 1.
  if (!index) return EXIT_FAILED;
  if (Status s = pack->RewriteEntryBody(index, *content); !s) {
    PrintError(s.error());
    return EXIT_FAILED;
  }
  // The name comes from the table, not from the argument, so it shows the entry as the pack stores
  // it even when it was typed in another form, such as data/a.ini for ..\data\a.ini.
  if (!Quiet()) std::printf("replaced %s\n", NameText(pack->Entries().Name(index)).c_str());
  PrintCompactHint(*pack);
  return 0;
}

// The line that ends a create, as unpack's ends an unpack: what was written, and where.
void PrintCreateSummary(const std::string& path) {
  // The finished pack is opened again so that the count and the size come from the file itself.
  auto written = DirectoryStream::Open(path);
  if (!written) return;  // made and linked in place, but gone again: nothing true to say
  std::printf("%s written to %s (%lld bytes)\n",
              Count((*written)->Count(), "entry", "entries").c_str(),
              EscapeControlBytes(path).c_str(), static_cast<long long>((*written)->FileSize()));
}

// What create would write: the entries' names, one a line, the files it would leave out, and
// the summary, without the size that only compressing tells.
int DryRunCreate(const std::string& path, const std::string& folder, const CreateOptions& options) {
  // The plan gets the same options as a real run, the exclude filter included, so both judge the
  // folder by the same settings.
  auto plan = PlanPackFromFolder(folder, options);
  if (!plan) {
    PrintError(plan.error());
    return EXIT_FAILED;
  }
  std::string lines;
  for (const PlannedFile& f : plan->files) lines += NameText(f.name) + "\n";
  // The names are printed even under Quiet(), which silences only the summary: the list is what
  // the dry run was asked for.
  WriteOut(lines);
  for (const SkippedFile& f : plan->skipped)
    PrintError(f.path.string() + ": " + f.reason + "; left out");
  if (!plan->skipped.empty())
    PrintError(Count(plan->skipped.size(), "file", "files") + " would be left out of " + path +
               " (" + Count(plan->files.size(), "entry", "entries") + " would be written)");
  if (!Quiet())
    WriteOut(Count(plan->files.size(), "entry", "entries") + " would be written to " +
             EscapeControlBytes(path) + "\n");
  return plan->skipped.empty() ? 0 : EXIT_FAILED;
}

// `options` is a copy, because the memory budget and the exclude filter are filled in here and the
// static createOptions should stay as the command line set it.
int Create(const std::string& path, const std::string& folder, bool force, CreateOptions options,
           const std::string& memory, const std::vector<std::string>& excluded, bool dryRun) {
  // An empty string means that --memory was not given, and memoryBudget then keeps its default. A
  // size that cannot be parsed is a mistake in the command line, hence EXIT_USAGE rather than
  // EXIT_FAILED.
  if (!memory.empty()) {
    auto budget = ParseMemorySize(memory);
    if (!budget) {
      PrintError("--memory: " + budget.error());
      return EXIT_USAGE;
    }
    options.memoryBudget = *budget;
  }
  // The pack made from a folder where it is mounted itself would replace what the folder shows
  // while it is read.
  if (Status s = CheckNotInMountOf(path, folder); !s) {
    PrintError(s.error());
    return EXIT_FAILED;
  }
  std::error_code ec;
  // This stands before the dry-run branch, so a dry run onto an existing pack fails too unless
  // --force is given.
  if (!force && std::filesystem::exists(path, ec)) {
    PrintError(path + " already exists; use --force to overwrite it");
    return EXIT_FAILED;
  }
  // The patterns are built once and live inside the lambda, so they last as long as `options`
  // holds it. Without --exclude, leaveOut is not set here.
  if (!excluded.empty())
    options.leaveOut = [patterns =
                            NamePatterns(excluded, false)](const std::filesystem::path& relative) {
      // generic_string writes forward slashes on every platform, so a pattern like data/movies
      // also fits where the native separator is a backslash.
      return patterns.MatchesFile(relative.generic_string());
    };
  if (dryRun) return DryRunCreate(path, folder, options);
  ProgressBar bar("packing");
  InterruptGuard interrupts;
  auto made = CreatePackFromFolder(
      path, folder,
      [&](size_t done, size_t total) {
        bar.Update(done, total);
        // False asks the run to stop, so a signal takes effect at the next progress report.
        return !InterruptGuard::Interrupted();
      },
      options);
  // Asked before `made` is looked at: a run stopped by the callback would otherwise be reported as
  // an ordinary failure with EXIT_FAILED.
  if (InterruptGuard::Interrupted()) {
    PrintError("interrupted; " + path + " was not written");
    return InterruptGuard::ExitStatus();
  }
  if (!made) {
    PrintError(made.error());
    return EXIT_FAILED;
  }
  bar.Finish();
  for (const SkippedFile& f : made->skipped)
    PrintError(f.path.string() + ": " + f.reason + "; left out");
  if (!made->skipped.empty())
    PrintError(Count(made->skipped.size(), "file was", "files were") + " left out of " + path +
               " (" + Count(made->entries, "entry", "entries") + " written)");
  if (!Quiet()) PrintCreateSummary(path);
  // Files left out fail the command although the pack was written: 9 entries and 1 skipped file
  // give a pack of 9 and EXIT_FAILED. DryRunCreate follows the same rule.
  return made->skipped.empty() ? 0 : EXIT_FAILED;
}

}  // namespace

// Only describes the commands to the parser; the work starts in the lambdas given to AddCommand.
// The variables are static because the parser and those lambdas use them after this function has
// returned.
void RegisterEditCommands(CLI::App& app) {
  // `pack` serves all three commands, `name` and `file` serve add and replace, and `dryRun` serves
  // add and create. This sharing relies on one command being run per process.
  static std::string pack, name, file, folder, memory;
  static bool force = false, keepCase = false, dryRun = false;
  static std::vector<std::string> excluded;
  static CreateOptions createOptions;

  auto* add = app.add_subcommand("add", "Add FILE as a new entry NAME (lower-cased)");
  add->add_option("PACK", pack, "The pack file")->required();
  add->add_option("NAME", name, "The new entry's name, e.g. ..\\data\\new.txt")->required();
  add->add_option("FILE", file, "The file whose content the entry gets; - for standard input")
      ->required();
  add->add_flag("--keep-case", keepCase, "Keep the letter case of NAME (default: A-Z lower-cased)");
  add->add_flag("-n,--dry-run", dryRun,
                "Make every check and print what would be added, and change nothing");
  add->footer("\nExample:\n  zrk add Data.zrk '..\\data\\new.txt' new.txt");
  AddCommand(app, add, [] { return Add(pack, name, file, keepCase, dryRun); });

  auto* replace = app.add_subcommand("replace", "Give entry NAME the content of FILE");
  replace->add_option("PACK", pack, "The pack file")->required();
  replace->add_option("NAME", name, "The entry name, e.g. ..\\data\\a.ini or data/a.ini")
      ->required();
  replace->add_option("FILE", file, "The file with the new content; - for standard input")
      ->required();
  replace->footer("\nExample:\n  zrk replace Data.zrk data/config/game.ini game.ini");
  AddCommand(app, replace, [] { return Replace(pack, name, file); });

  auto* create = app.add_subcommand("create", "Make a new pack from every file below DIR");
  create->add_option("PACK", pack, "The pack file to make")->required();
  create->add_option("DIR", folder, "The folder whose files become entries")->required();
  create->add_flag("--force", force, "Overwrite PACK when it exists");
  // The parser itself refuses 0 or 65, so Create does not check the number again. The default
  // depends on the machine, so the help gives it in words.
  create
      ->add_option("-j,--jobs", createOptions.threads,
                   "Threads that read and compress (default: one per core)")
      ->check(CLI::Range(1u, 64u));
  create
      ->add_option("--level", createOptions.level,
                   "Compression level from 0 (none) to 12 (smallest); -0 ... -12 say the same")
      ->check(CLI::Range(0, 12))
      ->capture_default_str();
  // Kept as text because a size like 2G has to go through ParseMemorySize, which Create calls.
  create->add_option("--memory", memory,
                     "Memory the threads may hold at once, e.g. 2G (default: a quarter of this "
                     "machine's)");
  // This sets the field in createOptions; the separate `keepCase` variable belongs to add.
  create->add_flag("--keep-case", createOptions.keepCase,
                   "Keep the letter case of the file names (default: A-Z lower-cased, as every "
                   "new name)");
  create->add_flag("--strict", createOptions.strict,
                   "Stop, writing nothing, at the first file that cannot become an entry");
  AddExcludeOption(create, excluded, "files");
  create->add_flag("-n,--dry-run", dryRun,
                   "Print the entries that would be made and the summary, and write nothing");
  create->footer(
      "\nExamples:\n  zrk create New.zrk unpacked\n  zrk create -9 -j 2 New.zrk unpacked\n"
      "  zrk create -n --exclude '*.bak' --exclude data/movies New.zrk unpacked");
  AddCommand(app, create,
             [] { return Create(pack, folder, force, createOptions, memory, excluded, dryRun); });
}

}  // namespace zrk::cli
