#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

#include "core/Pack.h"

namespace zrk::cli {

/// Exit status of a failed operation.
inline constexpr int EXIT_FAILED = 1;
/// Exit status of a command line that makes no sense.
inline constexpr int EXIT_USAGE = 2;

/// A subcommand's body, run after parsing; returns the exit status.
using Action = std::function<int()>;

/// Registers a subcommand; `action` runs when it is chosen.
void AddCommand(CLI::App& app, CLI::App* sub, Action action);

/// Prints "zrk: message" on stderr.
void PrintError(const std::string& message);

/// Opens a pack, printing the error when it fails.
std::unique_ptr<Pack> OpenPackOrReport(const std::string& path, OpenMode mode);

/// Converts a UTF-8 entry name from the command line to its GBK form; prints the error and
/// returns nothing when it has none.
std::optional<std::string> NameToGbk(const std::string& utf8);

/// Finds an entry by its UTF-8 name; prints the error and returns 0 when there is none.
size_t FindEntryOrReport(const Pack& pack, const std::string& utf8Name);

/// A progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  /// Shows `done` of `total`; cheap to call for every item.
  void Update(size_t done, size_t total);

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

}  // namespace zrk::cli
