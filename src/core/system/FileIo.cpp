#include "core/system/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace zrk {
namespace {

// A failed system call as an error: the kind follows errno (no space, read-only medium,
// missing file), with `otherwise` for the rest.
Error SysError(const std::string& what, ErrorKind otherwise = ErrorKind::Io) {
  const int err = errno;
  return Error{what + ": " + std::strerror(err), KindOfErrno(err, otherwise)};
}

// A file that cannot be opened for reading: missing, or not ours to open.
Error OpenError(const std::string& what) {
  const int err = errno;
  return Error{what + ": " + std::strerror(err),
               err == ENOENT ? ErrorKind::NotFound : ErrorKind::CannotOpen};
}

// A target that a finished file may take the place of: none yet, a regular file, or a link
// (the link itself is replaced, never what it points to). Renaming over a device, a pipe or
// a socket would destroy it, /dev/null as much as a user's fifo, so those are refused.
Status CheckReplaceableTarget(const std::filesystem::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
    return Status::Ok();
  if (S_ISDIR(st.st_mode))
    return Error{"cannot write " + target.string() + ": it is a folder", ErrorKind::CannotOpen};
  return Error{"cannot write " + target.string() + ": it is not a regular file",
               ErrorKind::CannotOpen};
}

}  // namespace

Result<Bytes> ReadWholeFile(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever if none comes: the
  // check below refuses it at once instead. Reads of a regular file ignore the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenError("cannot open " + path.string());
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + path.string() + ": not a regular file", ErrorKind::CannotOpen};
  }
  // Whatever is read whole here becomes an entry or is a small settings file; a record's size
  // field is a signed 32-bit number, and a larger file would only exhaust memory before failing.
  if (st.st_size > MAX_WHOLE_FILE_BYTES) {
    ::close(fd);
    return Error{"cannot read " + path.string() + ": it holds " + std::to_string(st.st_size) +
                     " bytes, more than the " + std::to_string(MAX_WHOLE_FILE_BYTES) +
                     " bytes that can be read at once",
                 ErrorKind::Other};
  }
  Bytes out;
  try {
    out.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return Error{"cannot read " + path.string() + ": not enough memory for its " +
                     std::to_string(st.st_size) + " bytes",
                 ErrorKind::Io};
  }
  // The size measured at open is read into place. Past it, reads go to a chunk aside: most
  // often the first one finds the end of the file at once, and the buffer is neither grown
  // nor copied for nothing; a file that grew since is appended to, up to the limit.
  size_t done = 0;
  uint8_t chunk[65536];
  for (;;) {
    const bool inPlace = done < out.size();
    const ssize_t n = inPlace ? ::read(fd, out.data() + done, out.size() - done)
                              : ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const Error failure = SysError("cannot read " + path.string());
      ::close(fd);
      return failure;
    }
    if (n == 0) break;
    if (!inPlace) {
      if (done + size_t(n) > size_t(MAX_WHOLE_FILE_BYTES)) {
        ::close(fd);
        return Error{"cannot read " + path.string() + ": it grew past the " +
                         std::to_string(MAX_WHOLE_FILE_BYTES) + " bytes that can be read at once",
                     ErrorKind::Other};
      }
      try {
        out.insert(out.end(), chunk, chunk + n);
      } catch (const std::bad_alloc&) {
        ::close(fd);
        return Error{"cannot read " + path.string() + ": not enough memory for it as it grows",
                     ErrorKind::Io};
      }
    }
    done += size_t(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

namespace {

// Named temporary files in use, for RemoveTemporaryFilesNow: fixed slots, so that a signal
// handler can read them without taking a lock or allocating.
constexpr int TEMP_SLOTS = 32;
constexpr size_t TEMP_PATH_MAX = 4096;
char g_tempPaths[TEMP_SLOTS][TEMP_PATH_MAX];
std::atomic<bool> g_tempInUse[TEMP_SLOTS];

int KeepTempPath(const std::string& path) {
  if (path.size() >= TEMP_PATH_MAX) return -1;
  for (int i = 0; i < TEMP_SLOTS; ++i) {
    bool expected = false;
    if (!g_tempInUse[i].load() && g_tempInUse[i].compare_exchange_strong(expected, true)) {
      std::memcpy(g_tempPaths[i], path.c_str(), path.size() + 1);
      return i;
    }
  }
  return -1;
}

void ForgetTempPath(int slot) {
  if (slot >= 0) g_tempInUse[slot].store(false);
}

// Temporary names beside a target are "<target>.part-<pid>-<rest>". This removes what earlier
// writers of the same target left when they were killed (SIGKILL, a
// power cut) between naming their new file and renaming it over the target: names of this
// form whose process is gone. A live writer's names stay, whoever it is.
void RemoveLeftoversOfDeadWriters(const std::filesystem::path& target) {
  const std::filesystem::path dir =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string prefix = target.filename().string() + ".part-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
    long pid = 0;
    bool digits = true;
    for (const char c : rest.substr(0, dash)) {
      if (c < '0' || c > '9') digits = false;
      pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    // Only regular files this user owns: never a link or someone else's file.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Set once linking an open file by its descriptor alone turns out to be refused (it needs a
// privilege); from then on the link goes through /proc.
std::atomic<bool> g_linkThroughProc{false};

}  // namespace

int LinkOpenFile(int fd, int dirFd, const std::string& name) {
  if (!g_linkThroughProc.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int r = ::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
  if (r == 0) g_linkThroughProc.store(true, std::memory_order_relaxed);
  return r;
}

void RemoveTemporaryFilesNow() {
  for (int i = 0; i < TEMP_SLOTS; ++i)
    if (g_tempInUse[i].load()) ::unlink(g_tempPaths[i]);
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  ForgetTempPath(slot_);
}

Status AtomicFile::Open() {
  if (Status s = CheckReplaceableTarget(target_); !s) return s;
  RemoveLeftoversOfDeadWriters(target_);
  const std::filesystem::path dir =
      target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0) return Status::Ok();
  // Older kernels and some file systems have no unnamed files.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return SysError("cannot create a file beside " + target_.string(), ErrorKind::CannotOpen);
  std::string pattern = target_.string() + ".part-" + std::to_string(::getpid()) + "-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0)
    return SysError("cannot create a file beside " + target_.string(), ErrorKind::CannotOpen);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  temp_ = pattern;
  slot_ = KeepTempPath(pattern);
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
  end_ = std::max(end_, offset + int64_t(bytes.size()));
  return Status::Ok();
}

Status AtomicFile::Append(ByteView bytes) { return WriteAt(end_, bytes); }

Status AtomicFile::AppendCopy(NativeFile fd, int64_t offset, int64_t length) {
  loff_t in = offset, out = end_;
  int64_t left = length;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(fd, &in, fd_, &out, size_t(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // not supported here, or the source ended: copy the rest by hand
    left -= n;
  }
  Bytes buffer;
  while (left > 0) {
    if (buffer.empty()) buffer.resize(1 << 20);
    const size_t want = size_t(std::min<int64_t>(left, int64_t(buffer.size())));
    int err = 0;
    const size_t got = ReadAtMost(fd, in, buffer.data(), want, &err);
    if (got == 0) {
      if (err == 0) return Error{"the pack ends inside a body", ErrorKind::Io};
      errno = err;
      return SysError("cannot read the pack");
    }
    end_ = out;
    if (Status s = WriteAt(out, ByteView(buffer.data(), got)); !s) return s;
    in += loff_t(got);
    out += loff_t(got);
    left -= int64_t(got);
  }
  end_ = std::max<int64_t>(end_, out);
  return Status::Ok();
}

void AtomicFile::SetOwner(unsigned uid, unsigned gid) {
  if (fd_ < 0) return;
  // Where both cannot be had, the group alone may be: the owner's own group, say.
  if (::fchown(fd_, uid_t(uid), gid_t(gid)) != 0 && ::fchown(fd_, uid_t(-1), gid_t(gid)) != 0) {
    // Neither: the file keeps this user as its owner, as any new file would.
  }
}

void AtomicFile::SetMode(unsigned mode) {
  if (fd_ >= 0) (void)::fchmod(fd_, mode_t(mode));
}

size_t AtomicFile::ReadBack(int64_t offset, uint8_t* out, size_t size) const {
  return fd_ >= 0 ? ReadAtMost(fd_, offset, out, size) : 0;
}

Status AtomicFile::Commit(bool sync, const std::function<Status()>& beforeReplace) {
  if (fd_ < 0) return Error{"cannot write " + target_.string() + ": the file is not open"};
  auto fail = [&] { return SysError("cannot write " + target_.string()); };
  if (sync && ::fsync(fd_) != 0) return fail();
  // As late as can be, right before the file takes the target's name.
  const auto check = [&] { return beforeReplace ? beforeReplace() : Status::Ok(); };
  if (temp_.empty()) {
    // The unnamed file takes the target's name at once where the name is free; otherwise it
    // gets a temporary name that the rename below replaces the target with.
    if (Status s = check(); !s) return s;
    if (LinkOpenFile(fd_, AT_FDCWD, target_.string()) == 0) {
      const int r = ::close(fd_);
      fd_ = -1;
      if (r != 0) return fail();
      return Status::Ok();
    }
    if (errno != EEXIST) return fail();
    // Checked again here: the target may have appeared since Open.
    if (Status s = CheckReplaceableTarget(target_); !s) return s;
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
      std::string name =
          target_.string() + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      slot_ = KeepTempPath(name);
      if (LinkOpenFile(fd_, AT_FDCWD, name) == 0) {
        temp_ = name;
        break;
      }
      const int err = errno;
      ForgetTempPath(slot_);
      slot_ = -1;
      if (err != EEXIST) {
        errno = err;
        return fail();
      }
    }
    if (temp_.empty()) return fail();
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    return fail();
  }
  fd_ = -1;
  if (Status s = check(); !s) return s;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail();
  temp_.clear();
  return Status::Ok();
}

Status WriteWholeFile(const std::filesystem::path& path, ByteView bytes) {
  AtomicFile file(path);
  if (Status s = file.Open(); !s) return s;
  if (Status s = file.WriteAt(0, bytes); !s) return s;
  return file.Commit();
}

}  // namespace zrk
