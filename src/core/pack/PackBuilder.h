#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Result.h"

namespace zrk {

/// One entry of a pack to be made: its GBK name and unpacked content.
struct NewEntry {
  std::string name;
  Bytes content;
};

/// Writes a new pack: a zeroed 50-byte header, the count, the directory, then the bodies in
/// entry order. The file appears whole or not at all (written aside, then renamed).
Status WritePack(const std::filesystem::path& path, const std::vector<NewEntry>& entries);

/// Called with (done, total) as a build goes on; returning false cancels it.
using ProgressFn = std::function<bool(size_t done, size_t total)>;

/// How a pack is made.
struct CreateOptions {
  unsigned threads = 0;   ///< threads that read and compress; 0: one per core
  int level = 6;          ///< compression level, 0 to 12
  bool keepCase = false;  ///< keep names as the files have them, not A-Z lower-cased
  bool strict = false;    ///< fail at the first file that cannot become an entry
  /// Bytes that the threads may hold at once for entries read, compressed and not yet
  /// written; 0: DefaultMemoryBudget(). An entry larger than that is prepared alone.
  uint64_t memoryBudget = 0;
  /// Files the user leaves out, by their path below the folder: such a file becomes no entry
  /// and is not reported as left out. Empty: every file is taken.
  std::function<bool(const std::filesystem::path& relative)> leaveOut;
};

/// A file below the folder that did not become an entry.
struct SkippedFile {
  std::filesystem::path path;  ///< the file
  std::string reason;          ///< why, in plain words
};

/// A file below the folder and the entry it becomes.
struct PlannedFile {
  std::filesystem::path path;  ///< the file
  uint64_t size = 0;           ///< its size when the folder was read
  std::string name;            ///< its entry name (GBK)
};

/// What a pack made from a folder would hold.
struct FolderPlan {
  std::vector<PlannedFile> files;    ///< the entries to be, in entry order
  std::vector<SkippedFile> skipped;  ///< files left out, in path order
};

/// What CreatePackFromFolder put in the pack.
struct CreateSummary {
  size_t entries = 0;                ///< entries written
  std::vector<SkippedFile> skipped;  ///< files left out, in path order
};

/// The entry name (GBK) of the file at `relative` (below the folder a pack is made from):
/// "..\" and the path with backslashes, A-Z lower-cased as every new name is unless
/// `keepCase`. The file's name is taken as it is: a "%XX" in it is no escape. Fails, saying
/// why, for a name without a GBK form or with a backslash of its own, and for one that the
/// rule of every new name (MakeNewEntryName) refuses.
Result<std::string> EntryNameForFile(const std::filesystem::path& relative, bool keepCase);

/// The entries that CreatePackFromFolder makes of the files below `folder`, and the files it
/// leaves out: reads the folder, but no file's content, and writes nothing. Fails as
/// CreatePackFromFolder fails before it writes (not a folder, a file too large for an entry,
/// with `strict` a file that cannot become an entry).
Result<FolderPlan> PlanPackFromFolder(const std::filesystem::path& folder,
                                      const CreateOptions& options = {});

/// Makes a pack from every regular file below `folder`, in sorted path order, each named by
/// EntryNameForFile. A file whose name cannot be an entry, or that differs from an earlier
/// file's only in letter case (the two would be one file on the game's Windows), is left out
/// and listed in the summary; with `strict` it fails the whole run instead and nothing is
/// written. A file that cannot be read fails the run. The pack is the same byte for byte
/// whatever the number of threads.
Result<CreateSummary> CreatePackFromFolder(const std::filesystem::path& packPath,
                                           const std::filesystem::path& folder,
                                           const ProgressFn& progress = {},
                                           const CreateOptions& options = {});

}  // namespace zrk
