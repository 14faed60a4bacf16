#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

#include "core/names/EntryNames.h"
#include "core/names/NameLookup.h"
#include "core/pack/Pack.h"
#include "core/system/FileIo.h"

namespace zrk::cli {

/// Exit status of a failed operation.
inline constexpr int EXIT_FAILED = 1;
/// Exit status of a command line that makes no sense.
inline constexpr int EXIT_USAGE = 2;

/// True when -q/--quiet was given: no progress bar and no summary lines.
bool Quiet();
/// Sets what Quiet() returns.
void SetQuiet(bool quiet);

/// True when --case-sensitive was given: wildcard patterns and find's text match the letters
/// A-Z exactly instead of in any case.
bool CaseSensitive();
/// Sets what CaseSensitive() returns.
void SetCaseSensitive(bool exact);

/// "1 entry", "2 entries": the count with the word that fits it.
std::string Count(size_t n, const char* one, const char* many);

/// The whole content of `file`, or of standard input when it is "-".
Result<Bytes> ReadInput(const std::string& file);

/// A subcommand's body, run after parsing; returns the exit status.
using Action = std::function<int()>;

/// Registers a subcommand; `action` runs when it is chosen.
void AddCommand(CLI::App& app, CLI::App* sub, Action action);
/// Runs the action of the subcommand that the parse chose; EXIT_USAGE when none was.
int RunChosenCommand();

/// Prints "zrk: message" on stderr, with control bytes shown as "%XX".
void PrintError(const std::string& message);

/// Writes bytes to standard output through its buffer. A failure is kept for FinishOutput,
/// which reports it; returns false once output has failed.
bool WriteOut(std::string_view bytes);

/// Flushes standard output and checks that everything printed reached it. A write error
/// (full disk, closed output) is reported in one line and turns `status` into a failure.
int FinishOutput(int status);

/// An entry name (GBK) as one line of text: control bytes and bytes that are not GBK appear
/// as "%XX", the form in which the commands accept names back.
std::string NameText(std::string_view gbk);

/// Appends `s` (UTF-8) to `out` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view s);

/// Opens a pack, printing the error when it fails.
std::unique_ptr<Pack> OpenPackOrReport(const std::string& path, OpenMode mode);

/// Converts a UTF-8 entry name from the command line to its GBK form; prints the error and
/// returns nothing when it has none.
std::optional<std::string> NameToGbk(const std::string& utf8);

/// A new entry name from the command line in the form the pack stores (GBK; A-Z lower-cased
/// unless `letters` is Keep), by the rule of every new name (MakeNewEntryName); a path as
/// unpack writes it (data/ui/a.png) becomes the game's form (..\data\ui\a.png). Prints
/// "cannot DOING "NAME": why" and returns nothing when it has no such form.
std::optional<std::string> NewEntryNameOrReport(const std::string& utf8, const std::string& doing,
                                                LetterCase letters = LetterCase::Lower);

/// True, after printing why, when the new name `gbk` is taken: an entry of `table` other than
/// `except` has that name, or one that differs from it only in the case of A-Z (the two would
/// be one file on the game's Windows). `doing` says what was refused, e.g. "add".
bool NameTakenOrReport(const EntryTable& table, std::string_view gbk, const std::string& doing,
                       size_t except = 0);

/// Finds an entry by its UTF-8 name, or by the path that unpack writes it to, A-Z in any case
/// where no entry has it exactly (NameLookup); prints the error and returns 0 when there is
/// none (with up to three entries it may have meant), or when it names several entries (it
/// lists them: each is reached by its name).
size_t FindEntryOrReport(const Pack& pack, const std::string& utf8Name);
/// The same with a lookup that is kept for several names of one pack.
size_t FindEntryOrReport(NameLookup& lookup, const Pack& pack, const std::string& utf8Name);

/// What one NAME argument picked.
struct PickedName {
  std::string typed;  ///< as given
  enum class As { Entry, Pattern, Folder } as = As::Entry;
  std::vector<size_t> entries;  ///< in table order; empty when it found nothing
};

/// The entries that NAME arguments name: each name as FindEntryOrReport finds it; with
/// `patterns`, each name that holds `*`, `?` or `[` as a wildcard pattern (in table order;
/// A-Z in any case unless CaseSensitive()); with `folders`, a name that no entry has but that
/// entries lie below (NameLookup::Below) as all of those. Prints an error for each name or
/// pattern that finds nothing and sets `failed`.
std::vector<PickedName> PickNames(const Pack& pack, const std::vector<std::string>& names,
                                  bool patterns, bool folders, bool& failed);

/// The entries of PickNames one after another, an entry named twice listed once.
std::vector<size_t> ResolveNames(const Pack& pack, const std::vector<std::string>& names,
                                 bool patterns, bool& failed, bool folders = false);

/// `indexes` without the entries that one of `excluded` picks as --exclude takes it
/// (TypedPicks: a pattern, a name or a folder; patterns A-Z in any case unless
/// CaseSensitive()).
std::vector<size_t> WithoutExcluded(const Pack& pack, std::vector<size_t> indexes,
                                    const std::vector<std::string>& excluded);

/// Adds `--exclude PATTERN` (repeatable) to `cmd`, collecting the patterns in `into`; `what`
/// says what it leaves out, e.g. "entries".
void AddExcludeOption(CLI::App* cmd, std::vector<std::string>& into, const std::string& what);

/// A progress bar on stderr, drawn only when stderr is a terminal and not Quiet().
class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  /// Shows `done` of `total`; cheap to call for every item.
  void Update(size_t done, size_t total);
  /// Ends the bar's line, so that what is printed next starts on a line of its own.
  void Finish();

 private:
  std::string label_;
  bool enabled_;
  int lastPercent_ = -1;
};

// Each group of commands registers itself here.
void RegisterPackCommands(CLI::App& app);
void RegisterEditCommands(CLI::App& app);
void RegisterPatchCommands(CLI::App& app);
void RegisterExportCommands(CLI::App& app);
void RegisterModifyCommands(CLI::App& app);
/// mount and umount; only in a build with libfuse 3.
void RegisterMountCommands(CLI::App& app);
void RegisterRoundTripCommands(CLI::App& app);

}  // namespace zrk::cli
