/*
 * Carries out file operations through POSIX calls and turns their failures into errors with a
 * kind, for bare descriptors and for FileHandle, which owns one. Reads and writes pass their own
 * offset, so they neither use nor move the file position. Files are opened non-blocking; once a
 * caller has seen that the file is regular, MakeBlocking undoes that. A handle gives up its
 * descriptor by setting it to INVALID, on a move as on Close, so that it is closed once.
 */
#include "core/system/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zrk {
namespace {

// A failed system call as an error: "what: reason", the kind following errno (no space,
// read-only medium, missing file), with `otherwise` for the rest.
Error SysError(std::string_view what, int err, ErrorKind otherwise = ErrorKind::Io) {
  // The error number comes as an argument, so building the message cannot change it first.
  return Error{std::string(what) + ": " + std::strerror(err), KindOfErrno(err, otherwise)};
}

// A file that cannot be opened: missing, or not ours to open.
Error OpenError(const std::string& what, int err) {
  return Error{what + ": " + std::strerror(err),
               err == ENOENT ? ErrorKind::NotFound : ErrorKind::CannotOpen};
}

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = int64_t(st.st_size);
  // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
  // bytes.
  id.allocatedBytes = int64_t(st.st_blocks) * 512;
  id.mtimeSec = int64_t(st.st_mtim.tv_sec);
  id.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
  id.links = int64_t(st.st_nlink);
  id.owner = unsigned(st.st_uid);
  id.group = unsigned(st.st_gid);
  // The mask drops the file type: 0100644 becomes 0644.
  id.permissions = unsigned(st.st_mode & 07777);
  id.regular = S_ISREG(st.st_mode);
  id.folder = S_ISDIR(st.st_mode);
  return id;
}

}  // namespace

size_t ReadAtMost(NativeFile file, int64_t offset, uint8_t* out, size_t size, int* error) {
  size_t done = 0;
  while (done < size) {
    // With size 100 and a first read of 60, the next call asks for 40 bytes at offset + 60.
    const ssize_t n = ::pread(file, out + done, size - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    // Bytes read before the failure are still returned. Since success does not clear `error`, the
    // caller sets it to 0 beforehand to tell a failure from the end of the file.
    if (n < 0 && error) *error = errno;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

Status WriteAllAt(NativeFile file, int64_t offset, ByteView bytes, std::string_view what) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(file, bytes.data() + done, bytes.size() - done, off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError(what, errno);
    // Trying again after a write of nothing could loop for ever.
    if (n == 0) return Error{std::string(what) + ": no space was written", ErrorKind::NoSpace};
    done += size_t(n);
  }
  return Status::Ok();
}

Status SyncFileData(NativeFile file, std::string_view what) {
  if (::fdatasync(file) != 0) return SysError(what, errno);
  return Status::Ok();
}

Status TruncateFile(NativeFile file, int64_t size, std::string_view what) {
  if (::ftruncate(file, off_t(size)) != 0) return SysError(what, errno);
  return Status::Ok();
}

Result<FileIdentity> IdentityOf(NativeFile file, std::string_view what) {
  struct stat st;
  if (::fstat(file, &st) != 0) return SysError(what, errno);
  return IdentityFromStat(st);
}

Result<FileIdentity> IdentityOfPath(const std::string& path, std::string_view what) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return SysError(what, errno);
  return IdentityFromStat(st);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // A path that cannot be examined counts as no folder; st is read only after stat has filled it.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }

void RemoveFolder(const std::string& path) { (void)::rmdir(path.c_str()); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test, moving a handle onto itself would close its own file.
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, INVALID);
    writable_ = other.writable_;
  }
  return *this;
}

// O_NONBLOCK: opening a named pipe for reading would wait for a writer, for ever if none
// comes. Reads and writes of a regular file ignore the flag.
Result<FileHandle> FileHandle::OpenForRead(const std::string& path, const std::string& what) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenError(what, errno);
  return FileHandle(fd, false);
}

Result<FileHandle> FileHandle::OpenForReadWrite(const std::string& path, const std::string& what,
                                                bool runningProgramReadOnly) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) return FileHandle(fd, true);
  const int err = errno;
  // Only a refusal to write leads to a second, read-only attempt, whose own error is reported if
  // it fails too. Other failures, such as a missing file, are reported straight away.
  if (err == EACCES || err == EROFS || err == EPERM || (runningProgramReadOnly && err == ETXTBSY))
    return OpenForRead(path, what);
  return OpenError(what, err);
}

Result<FileHandle> FileHandle::OpenFolder(const std::string& path, const std::string& what) {
  // O_PATH needs no read permission on the folder, and O_DIRECTORY makes anything else fail to
  // open.
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{what + ": " + std::strerror(errno), ErrorKind::CannotOpen};
  return FileHandle(fd, false);
}

void FileHandle::MakeBlocking() {
  // Clears this one flag and keeps the others; if the flags cannot be read, nothing is changed.
  if (const int flags = ::fcntl(file_, F_GETFL); flags >= 0)
    ::fcntl(file_, F_SETFL, flags & ~O_NONBLOCK);
}

bool FileHandle::Close() {
  if (file_ == INVALID) return true;
  // The handle forgets the descriptor even when close fails: Linux has released the number by
  // then, and a second close could hit a file opened since.
  const int r = ::close(std::exchange(file_, INVALID));
  return r == 0;
}

Result<int64_t> FileHandle::Size(std::string_view what) const {
  struct stat st;
  if (::fstat(file_, &st) != 0) return SysError(what, errno);
  return int64_t(st.st_size);
}

}  // namespace zrk
