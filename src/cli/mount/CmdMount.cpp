// Commands that show a pack as a folder: mount, umount.
#include <cstdint>
#include <cstdlib>

#include "cli/Cli.h"
#include "cli/mount/Mount.h"
#include "cli/mount/MountLog.h"
#include "core/system/MemoryBudget.h"

namespace zrk::cli {
namespace {

// Splits "-o ro,cache=64M" (given once or more) into this command's options and FUSE's.
bool ParseOptions(const std::vector<std::string>& given, MountOptions& options) {
  // Later words override earlier ones, within a group and across groups: "-o ro -o rw" ends up
  // writable. On false, `options` may be half filled, so the caller must not mount with it.
  for (const std::string& group : given) {
    // `start` goes one past each comma, and past the end after the last piece. For "ro,cache=64M"
    // (12 characters) it is 0, then 3, then 13, which ends the loop.
    for (size_t start = 0; start <= group.size();) {
      size_t comma = group.find(',', start);
      if (comma == std::string::npos) comma = group.size();
      const std::string option = group.substr(start, comma - start);
      start = comma + 1;
      // Doubled or trailing commas give empty pieces, which must not reach the FUSE options.
      if (option.empty()) continue;
      if (option == "ro") {
        options.readOnly = true;
      } else if (option == "rw") {
        options.readOnly = false;
      } else if (option.starts_with("cache=")) {
        // cache=0 keeps nothing once a file closes.
        const std::string size = option.substr(6);
        auto bytes = size == "0" ? Result<uint64_t>(0) : ParseMemorySize(size);
        // The limit matters where size_t is narrower than 64 bits: the cast below would otherwise
        // cut the size down silently.
        if (!bytes || *bytes > SIZE_MAX) {
          PrintError("cache=" + size + ": " + (bytes ? "too large" : bytes.error()) +
                     " (cache=64M)");
          return false;
        }
        options.cacheBytes = size_t(*bytes);
      } else if (option.starts_with("scratch=")) {
        const std::string size = option.substr(8);
        auto bytes = size == "0" ? Result<uint64_t>(0) : ParseMemorySize(size);
        if (!bytes || *bytes > SIZE_MAX) {
          PrintError("scratch=" + size + ": " + (bytes ? "too large" : bytes.error()) +
                     " (scratch=64M)");
          return false;
        }
        options.scratchBytes = size_t(*bytes);
      } else if (option == "keep-hidden") {
        options.keepHidden = true;
      } else {
        // Anything not recognised above, a misspelt word included, is kept for FUSE in the order
        // given: "ro,allow_other,cache=64M,max_read=4096" leaves "allow_other,max_read=4096".
        if (!options.fuseOptions.empty()) options.fuseOptions += ',';
        options.fuseOptions += option;
      }
    }
  }
  return true;
}

}  // namespace

void RegisterMountCommands(CLI::App& app) {
  // Static because the parser and the callbacks use these after this function has returned. Both
  // commands can share `folder`, since main lets at most one command run.
  static std::string pack, folder;
  static bool foreground = false;
  static std::vector<std::string> optionGroups;

  auto* mount = app.add_subcommand(
      "mount", "Show PACK as the folder FOLDER; changes are written to the pack as files close");
  // main finds this argument by its name: its checks that refuse "-" or a folder as the pack look
  // for names starting with PACK, and the swap they offer looks for FOLDER.
  mount->add_option("PACK", pack, "The pack file")->required();
  mount->add_option("FOLDER", folder, "An existing folder to show the pack in")->required();
  mount->add_flag("-f,--foreground", foreground, "Stay in the foreground; Ctrl+C unmounts");
  mount->add_option("-o,--options", optionGroups,
                    "ro: read-only; cache=SIZE: unpacked entries kept in memory (default 256M); "
                    "scratch=SIZE: room for programs' scratch files, kept in memory only "
                    "(default 256M); keep-hidden: store names that start with '.' in the pack; "
                    "others go to FUSE (e.g. allow_other)");
  // Where this user's log file lies, as it resolves now.
  std::string logFile = MountLogPath();
  if (logFile.empty()) logFile = "$XDG_STATE_HOME/zrk/mount.log";
  mount->footer(
      "\nOnce the folder is ready the command returns and the mount goes on in the background;\n"
      "what it reports from then on (a save refused, a damaged entry) goes to the system log\n"
      "('journalctl -t zrk') and to " +
      logFile +
      ".\nWith -f it stays on standard error.\n"
      "Unmount with 'zrk umount FOLDER' or 'fusermount3 -u FOLDER'.\n"
      "Example:\n  zrk mount Data.zrk ~/data\n  zrk mount -o ro,cache=64M Data.zrk ~/data");
  AddCommand(app, mount, [] {
    MountOptions options;
    options.foreground = foreground;
    // The -o words are split only when the command runs, so a bad size is reported here, before
    // the pack is opened.
    if (!ParseOptions(optionGroups, options)) return EXIT_USAGE;
    return MountPack(pack, folder, options);
  });

  auto* umount = app.add_subcommand("umount", "Unmount a folder that 'zrk mount' shows");
  umount->add_option("FOLDER", folder, "The folder")->required();
  umount->footer("\nExample:\n  zrk umount ~/data");
  AddCommand(app, umount, [] { return UnmountFolder(folder); });
}

}  // namespace zrk::cli
