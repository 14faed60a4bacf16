#pragma once

#include <filesystem>

#include "core/Bytes.h"
#include "core/Result.h"

namespace zrk {

/// Reads a whole file, opened read-only. A file that cannot be read is an error, never an
/// empty result.
Result<Bytes> ReadWholeFile(const std::filesystem::path& path);

/// Reads up to `size` bytes of the open file `fd` at `offset`, going on after short reads and
/// interrupted calls. Fewer bytes come back only at the end of the file or after a read error,
/// whose errno is then put in `error` (which is left alone otherwise). Safe from several
/// threads on one descriptor.
size_t ReadAtMost(int fd, int64_t offset, uint8_t* out, size_t size, int* error = nullptr);

/// A file written aside under a temporary name and renamed over its target on Commit, so
/// that a failed or cancelled write never leaves a half file. Without Commit the temporary
/// file is removed.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Creates the temporary file beside the target.
  Status Open();
  /// Writes bytes at an absolute offset.
  Status WriteAt(int64_t offset, ByteView bytes);
  /// Appends bytes after everything written so far.
  Status Append(ByteView bytes);
  /// Renames the file over the target; with `sync`, flushes it to disk first.
  Status Commit(bool sync = true);

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  int64_t end_ = 0;
};

/// Writes a whole file through AtomicFile.
Status WriteWholeFile(const std::filesystem::path& path, ByteView bytes);

}  // namespace zrk
