#pragma once

#include <filesystem>
#include <functional>

#include "core/base/Bytes.h"
#include "core/base/Result.h"
#include "core/system/FileHandle.h"

namespace zrk {

/// The largest file ReadWholeFile reads: the largest size a record's signed 32-bit field can
/// declare. An entry holds less than that (the pack's codec has the limit, and its writers
/// check it); this only keeps a huge file from being read into memory at all.
inline constexpr int64_t MAX_WHOLE_FILE_BYTES = 0x7FFFFFFF;

/// Reads a whole file, opened read-only. A file that cannot be read is an error, never an
/// empty result; so is one larger than MAX_WHOLE_FILE_BYTES.
Result<Bytes> ReadWholeFile(const std::filesystem::path& path);

/// Gives the open, unnamed file `fd` (made with O_TMPFILE) the name `name` relative to the
/// folder `dirFd`; fails with EEXIST when the name is taken. Returns 0 or -1 with errno set.
int LinkOpenFile(int fd, int dirFd, const std::string& name);

/// A file written aside and put in place of its target on Commit, so that a failed,
/// cancelled or killed write never leaves a half file. It is written as a file without a
/// name where the file system allows, so that even a kill leaves nothing behind; elsewhere
/// under a temporary name, which is removed without Commit and by
/// RemoveTemporaryFilesNow.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Creates the temporary file beside the target, after removing the temporary names that
  /// killed writers of the same target left behind.
  Status Open();
  /// Writes bytes at an absolute offset.
  Status WriteAt(int64_t offset, ByteView bytes);
  /// Appends bytes after everything written so far.
  Status Append(ByteView bytes);
  /// Appends `length` bytes of the open file `source` from `offset` on, copied inside the
  /// kernel where it can.
  Status AppendCopy(NativeFile source, int64_t offset, int64_t length);
  /// Gives the file these permission bits (it is made with 0666 less the umask).
  void SetMode(unsigned mode);
  /// Gives the file this owner and group where the system lets this process (root, or the
  /// owner for a group it belongs to); elsewhere it stays this process's. Call before SetMode,
  /// as a change of owner clears the set-id bits.
  void SetOwner(unsigned uid, unsigned gid);
  /// The file whose place the new file takes.
  const std::filesystem::path& Target() const { return target_; }
  /// Reads back up to `size` bytes at `offset` of what was written.
  size_t ReadBack(int64_t offset, uint8_t* out, size_t size) const;
  /// Renames the file over the target; with `sync`, flushes it to disk first. `beforeReplace`,
  /// when given, runs right before the file takes the target's name; its failure leaves the
  /// target as it was.
  Status Commit(bool sync = true, const std::function<Status()>& beforeReplace = {});

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty while the file has no name
  int fd_ = -1;
  int64_t end_ = 0;
  int slot_ = -1;  // where temp_ is kept for RemoveTemporaryFilesNow
};

/// Removes every temporary file that an AtomicFile of this process has named and not yet
/// committed or removed. Safe to call from a signal handler.
void RemoveTemporaryFilesNow();

/// Writes a whole file through AtomicFile.
Status WriteWholeFile(const std::filesystem::path& path, ByteView bytes);

}  // namespace zrk
