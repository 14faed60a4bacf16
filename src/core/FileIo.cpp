/*
 * Reads and writes files with plain system calls, going on after interrupted and short ones. An
 * AtomicFile goes through Open, then WriteAt or Append, then Commit; fd_ is its state, and a
 * descriptor still open at destruction means that the temporary file has to go. WriteWholeFile
 * runs that whole sequence for one buffer.
 */
#include "core/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zrk {
namespace {

// A failed system call as an error: the kind follows errno (no space, read-only medium,
// missing file), with `otherwise` for the rest.
Error SysError(const std::string& what, ErrorKind otherwise = ErrorKind::Io) {
  // Saved first, because building the message may change errno.
  const int err = errno;
  return Error{what + ": " + std::strerror(err), KindOfErrno(err, otherwise)};
}

// A file that cannot be opened for reading: missing, or not ours to open.
Error OpenError(const std::string& what) {
  const int err = errno;
  return Error{what + ": " + std::strerror(err),
               err == ENOENT ? ErrorKind::NotFound : ErrorKind::CannotOpen};
}

}  // namespace

Result<Bytes> ReadWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OpenError("cannot open " + path.string());
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + path.string() + ": not a regular file", ErrorKind::CannotOpen};
  }
  Bytes out(size_t(st.st_size));
  size_t done = 0;
  for (;;) {
    // A full buffer has to grow before the next read, since asking for 0 bytes returns 0 and would
    // pass for the end. For a 100-byte file it grows to 65636, the next read finds the end, and
    // the result is trimmed to 100.
    if (done == out.size()) out.resize(out.size() + 65536);
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Built before close, which may overwrite errno.
      const Error failure = SysError("cannot read " + path.string());
      ::close(fd);
      return failure;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

size_t ReadAtMost(int fd, int64_t offset, uint8_t* out, size_t size, int* error) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error) *error = errno;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

Status AtomicFile::Open() {
  std::string pattern = target_.string() + ".part-XXXXXX";
  // mkstemp replaces the X's in place, so pattern holds the real name afterwards. It creates the
  // file for its owner alone, hence the wider mode set below.
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0)
    return SysError("cannot create a file beside " + target_.string(), ErrorKind::CannotOpen);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  ::fchmod(fd_, 0644);
  temp_ = pattern;
  return Status::Ok();
}

Status AtomicFile::WriteAt(int64_t offset, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("cannot write " + target_.string());
    if (n == 0)
      return Error{"cannot write " + target_.string() + ": no space was written",
                   ErrorKind::NoSpace};
    done += size_t(n);
  }
  // The furthest end so far, not the latest: 10 bytes at 100 and then 4 at 0 leave it at 110,
  // where Append goes on.
  end_ = std::max(end_, offset + int64_t(bytes.size()));
  return Status::Ok();
}

Status AtomicFile::Append(ByteView bytes) { return WriteAt(end_, bytes); }

Status AtomicFile::Commit(bool sync) {
  if (fd_ < 0) return Error{"cannot write " + target_.string() + ": the file is not open"};
  if (sync && ::fsync(fd_) != 0) return SysError("cannot write " + target_.string());
  // Some file systems report a failed write only at close. fd_ is cleared on either result, so
  // that the destructor does not close it again; from here on each failure therefore removes the
  // temporary file itself.
  if (::close(fd_) != 0) {
    const Error failure = SysError("cannot write " + target_.string());
    fd_ = -1;
    ::unlink(temp_.c_str());
    return failure;
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const Error failure = SysError("cannot write " + target_.string());
    ::unlink(temp_.c_str());
    return failure;
  }
  return Status::Ok();
}

Status WriteWholeFile(const std::filesystem::path& path, ByteView bytes) {
  AtomicFile file(path);
  if (Status s = file.Open(); !s) return s;
  if (Status s = file.WriteAt(0, bytes); !s) return s;
  return file.Commit();
}

}  // namespace zrk
