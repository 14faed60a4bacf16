#pragma once
// The operating system's file calls that the pack's reader and writers need, behind small
// named operations: another system needs another FileHandle.cpp, not other callers.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/Bytes.h"
#include "core/base/Result.h"

namespace zrk {

/// The system's own name for an open file: a descriptor here.
using NativeFile = int;

/// What the system says of a file: which file it is, how large, since when, and whose.
struct FileIdentity {
  uint64_t device = 0;         ///< with `inode`, names the file itself, whatever its path
  uint64_t inode = 0;          ///< with `device`, names the file itself, whatever its path
  int64_t size = 0;            ///< bytes
  int64_t allocatedBytes = 0;  ///< bytes the disk holds for it: fewer for a sparse file
  int64_t mtimeSec = 0;        ///< last change of the content, seconds
  int64_t mtimeNsec = 0;       ///< and nanoseconds within that second
  int64_t links = 0;           ///< names the file has (hard links)
  unsigned owner = 0;          ///< user who owns it
  unsigned group = 0;          ///< group it belongs to
  unsigned permissions = 0;    ///< permission bits, set-id and sticky bits included
  bool regular = false;        ///< a plain file (not a folder, device, pipe or socket)
  bool folder = false;         ///< a folder

  /// True when both describe the same file.
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

/// Reads up to `size` bytes of `file` at `offset`, going on after short reads and interrupted
/// calls. Fewer bytes come back only at the end of the file or after a read error, whose
/// system error number is then put in `error` (which is left alone otherwise). Safe from
/// several threads on one file.
size_t ReadAtMost(NativeFile file, int64_t offset, uint8_t* out, size_t size, int* error = nullptr);

/// Writes all of `bytes` at `offset` of `file`, going on after short writes. Fails with
/// "`what`: reason" (kind by the reason: no space, read-only...), or kind NoSpace when the
/// system writes nothing.
Status WriteAllAt(NativeFile file, int64_t offset, ByteView bytes, std::string_view what);

/// Makes the content written to `file` durable (not every detail of the file, only what
/// reading it back needs). Fails with "`what`: reason".
Status SyncFileData(NativeFile file, std::string_view what);

/// Cuts `file` to `size` bytes (or extends it with zeros). Fails with "`what`: reason".
Status TruncateFile(NativeFile file, int64_t size, std::string_view what);

/// What the system says of the open file. Fails with "`what`: reason" (kind by the reason,
/// as for WriteAllAt).
Result<FileIdentity> IdentityOf(NativeFile file, std::string_view what);

/// What the system says of the file that `path` names, following links. Fails with
/// "`what`: reason" (kind NotFound when nothing is there).
Result<FileIdentity> IdentityOfPath(const std::string& path,
                                    std::string_view what = "cannot look at the file");

/// True when `path` names a folder (or a link to one).
bool IsFolder(const std::string& path);

/// Makes the one folder `path` (its parent must be there), open to everyone less the umask.
/// Returns 0, or -1 with errno set (EEXIST when something is there).
int MakeFolder(const std::string& path);

/// Removes the empty folder `path`; quietly does nothing when it cannot.
void RemoveFolder(const std::string& path);

/// An open file that is closed when the handle goes. Opens never create a file and never wait
/// for a writer of a named pipe: a caller that wants a regular file checks Identity().regular.
class FileHandle {
 public:
  FileHandle() = default;
  /// Takes over an open file, closing it when the handle goes.
  explicit FileHandle(NativeFile file, bool writable = false) : file_(file), writable_(writable) {}
  FileHandle(FileHandle&& other) noexcept
      : file_(std::exchange(other.file_, INVALID)), writable_(other.writable_) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  /// Opens the existing file at `path` for reading. Fails with "`what`: reason", kind
  /// NotFound when nothing is there and CannotOpen otherwise.
  static Result<FileHandle> OpenForRead(const std::string& path, const std::string& what);
  /// Opens the existing file at `path` for reading and writing; where this process may not
  /// write it (its permissions, a read-only medium, and with `runningProgramReadOnly` also a
  /// program being run from it), for reading only, which Writable() then tells. Fails as
  /// OpenForRead does.
  static Result<FileHandle> OpenForReadWrite(const std::string& path, const std::string& what,
                                             bool runningProgramReadOnly = false);
  /// Opens the folder at `path` as a place to open paths below, not to read. Fails with
  /// "`what`: reason", kind CannotOpen whatever the reason.
  static Result<FileHandle> OpenFolder(const std::string& path, const std::string& what);

  /// True while a file is open.
  bool IsOpen() const { return file_ != INVALID; }
  /// True when the file was opened for writing.
  bool Writable() const { return writable_; }
  /// The system's name for the file, for the calls that take one; the handle keeps it.
  NativeFile Native() const { return file_; }
  /// Lets reads and writes wait for the file again. Opens do not wait (a named pipe would
  /// wait for a writer for ever): call this once the file is known to be regular.
  void MakeBlocking();
  /// Closes the file now; false when the system reports a failure (a write it could not
  /// finish).
  bool Close();

  /// ReadAtMost on this file.
  size_t ReadAt(int64_t offset, uint8_t* out, size_t size, int* error = nullptr) const {
    return ReadAtMost(file_, offset, out, size, error);
  }
  /// WriteAllAt on this file.
  Status WriteAt(int64_t offset, ByteView bytes, std::string_view what) const {
    return WriteAllAt(file_, offset, bytes, what);
  }
  /// SyncFileData on this file.
  Status Sync(std::string_view what) const { return SyncFileData(file_, what); }
  /// TruncateFile on this file.
  Status Truncate(int64_t size, std::string_view what) const {
    return TruncateFile(file_, size, what);
  }
  /// IdentityOf this file.
  Result<FileIdentity> Identity(std::string_view what) const { return IdentityOf(file_, what); }
  /// The file's size in bytes. Fails as Identity() does.
  Result<int64_t> Size(std::string_view what) const;

 private:
  static constexpr NativeFile INVALID = -1;
  NativeFile file_ = INVALID;
  bool writable_ = false;
};

}  // namespace zrk
