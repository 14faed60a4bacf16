#include "core/system/FolderBelow.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/system/FileIo.h"

namespace zrk {
namespace {

// The same as an error whose kind follows errno (no space, read-only medium...).
Error SysFailure(const std::string& what, int err = errno) {
  return Error{what + ": " + std::strerror(err), KindOfErrno(err)};
}

std::string PackInTheWay(const std::string& path) {
  return "the pack being read is in the way: " + path;
}

// Set once the kernel turns out to have no openat2; walks are then done level by level. It is
// decided once for the process, not per call, so that a kernel without it costs one failed
// call in all.
std::atomic<bool> g_noOpenat2{false};

// Opens `path` below `base` in one openat2 call that follows no link and never leaves `base`.
// Returns the descriptor, or -1 with errno set; false (with the walk level by level chosen for
// good) where the kernel has no openat2 or a filter forbids it.
bool OpenBeneath(int base, const char* path, int flags, int& fd) {
  if (g_noOpenat2.load(std::memory_order_relaxed)) return false;
  open_how how{};
  how.flags = uint64_t(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  fd = int(::syscall(SYS_openat2, base, path, &how, sizeof how));
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    g_noOpenat2.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

// How a walk level by level ended.
struct Walked {
  int fd = -1;
  int err = 0;          // errno of the call that failed
  size_t end = 0;       // where in `rel` the level that failed ends
  bool making = false;  // making the level failed, not opening it
  bool link = false;    // the level that could not be opened is a symbolic link
  bool last = false;    // the level that failed is the last one
};

// Opens `rel` below `base` level by level, each level from the one above it with O_NOFOLLOW, so
// that a link that appears between two calls is met, not followed: every level but the last as
// a folder, the last with `lastFlags`. With `create`, each missing level is made first (they are
// all folders then). An empty `rel` is `base` itself, opened again.
Walked WalkLevels(int base, std::string_view rel, int lastFlags, bool create) {
  Walked w;
  int cur = base;
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    const std::string level(rel.substr(pos, slash - pos));
    w.last = slash == rel.size();
    w.end = slash;
    if (create && ::mkdirat(cur, level.c_str(), 0777) != 0 && errno != EEXIST) {
      w.err = errno;
      w.making = true;
      if (cur != base) ::close(cur);
      return w;
    }
    const int flags =
        (w.last ? lastFlags : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW | O_CLOEXEC;
    const int next = ::openat(cur, level.c_str(), flags);
    if (next < 0) {
      w.err = errno;
      w.link = LookBelow(cur, level).link;
      if (cur != base) ::close(cur);
      return w;
    }
    if (cur != base) ::close(cur);
    cur = next;
    pos = slash + 1;
  }
  if (cur == base) cur = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  if (cur < 0) w.err = errno;
  w.fd = cur;
  return w;
}

// Writes all of `data` to `fd` from where it stands.
Status WriteAll(int fd, ByteView data, const std::string& target) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysFailure("cannot write " + target);
    if (n == 0)
      return Error{"cannot write " + target + ": no space was written", ErrorKind::NoSpace};
    done += size_t(n);
  }
  return Status::Ok();
}

bool IsNever(int dirFd, const std::string& name, const NameBelow& never) {
  if (never.inode == 0) return false;
  const NameBelow at = LookBelow(dirFd, name);
  return at.exists && at.device == never.device && at.inode == never.inode;
}

// A temporary name, unique to this worker.
std::string TempName(const std::string& tempPrefix, uint64_t& serial) {
  return tempPrefix + std::to_string(serial++) + ".part";
}

}  // namespace

std::string LinkInTheWay(const std::string& path) {
  return "a symbolic link is in the way: " + path;
}

Result<FileHandle> OpenFolderToWalk(const std::string& path, const std::string& what) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysFailure(what);
  return FileHandle(fd);
}

Result<FileHandle> OpenFolderBelow(NativeFile base, std::string_view rel, const std::string& shown,
                                   bool create) {
  const Walked w = WalkLevels(base, rel, O_PATH | O_DIRECTORY, create);
  if (w.fd >= 0) return FileHandle(w.fd);
  if (w.end == 0 && rel.empty()) return SysFailure("cannot open the folder " + shown, w.err);
  const std::string upTo = shown.substr(0, shown.size() - rel.size() + w.end);
  if (w.making) return SysFailure("cannot create the folder " + upTo, w.err);
  if (w.link) return Error{LinkInTheWay(upTo), ErrorKind::RefusedName};
  if (w.err == ENOTDIR)
    return Error{"cannot create the folder " + upTo + ": a file is in the way",
                 ErrorKind::RefusedName};
  return SysFailure("cannot open the folder " + upTo, w.err);
}

Result<FileHandle> ReopenFolderBelow(NativeFile base, std::string_view rel,
                                     const std::string& shown) {
  const std::string path(rel.empty() ? std::string_view(".") : rel);
  int fd = -1;
  if (OpenBeneath(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, fd)) {
    if (fd >= 0) return FileHandle(fd);
    if (errno != ELOOP && errno != EXDEV && errno != EAGAIN)
      return SysFailure("cannot open the folder " + shown);
    // A link on the way (ELOOP) or a racing rename: the walk below says which level.
  }
  return OpenFolderBelow(base, rel, shown, false);
}

Result<NativeFile> OpenFileToReadBelow(NativeFile base, const std::string& rel,
                                       const std::string& shown, int64_t* size) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  int fd = -1;
  if (!OpenBeneath(base, rel.c_str(), flags, fd)) {
    const Walked w = WalkLevels(base, rel, flags, false);
    fd = w.fd;
    // A link to a folder on the way shows as "not a folder".
    errno = !w.last && w.err == ENOTDIR ? ELOOP : w.err;
  }
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == EXDEV)
      return Error{"cannot read " + shown + ": a symbolic link is in the way",
                   ErrorKind::RefusedName};
    return SysFailure("cannot open " + shown, err);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + shown + ": not a regular file", ErrorKind::CannotOpen};
  }
  if (size) *size = int64_t(st.st_size);
  return fd;
}

NameBelow LookBelow(NativeFile folder, const std::string& name) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return {true, S_ISLNK(st.st_mode), uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

NameBelow LookAtPath(const std::string& path) { return LookBelow(AT_FDCWD, path); }

Status WriteNewFileBelow(const PlaceBelow& place, ByteView data, const std::string& tempPrefix,
                         uint64_t& serial, bool keep, bool& kept, const NameBelow& never) {
  auto fail = [&] { return Status(SysFailure("cannot write " + place.target)); };
  kept = false;
  const Status linkInTheWay(Error{LinkInTheWay(place.target), ErrorKind::RefusedName});
  const Status packInTheWay(Error{PackInTheWay(place.target), ErrorKind::RefusedName});
  int fd = ::openat(place.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  std::string temp;
  if (fd >= 0) {
    if (Status s = WriteAll(fd, data, place.target); !s) {
      ::close(fd);
      return s;
    }
    if (LinkOpenFile(fd, place.folder, place.name) == 0) {
      if (::close(fd) != 0) return fail();
      return Status::Ok();
    }
    int err = errno;
    if (err == EEXIST && LookBelow(place.folder, place.name).link) {
      ::close(fd);
      return linkInTheWay;
    }
    if (keep && err == EEXIST) {
      kept = true;
      ::close(fd);
      return Status::Ok();
    }
    if (err == EEXIST && IsNever(place.folder, place.name, never)) {
      ::close(fd);
      return packInTheWay;
    }
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      temp = TempName(tempPrefix, serial);
      err = LinkOpenFile(fd, place.folder, temp) == 0 ? 0 : errno;
    }
    ::close(fd);
    if (err != 0) {
      errno = err;
      return fail();
    }
  } else {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp = TempName(tempPrefix, serial);
      fd = ::openat(place.folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail();
    Status s = WriteAll(fd, data, place.target);
    if (s && ::close(fd) != 0) s = fail();
    if (!s) {
      ::unlinkat(place.folder, temp.c_str(), 0);
      return s;
    }
    if (LookBelow(place.folder, place.name).link) {
      ::unlinkat(place.folder, temp.c_str(), 0);
      return linkInTheWay;
    }
    if (!keep && IsNever(place.folder, place.name, never)) {
      ::unlinkat(place.folder, temp.c_str(), 0);
      return packInTheWay;
    }
  }
  if (keep) {
    const int r =
        ::renameat2(place.folder, temp.c_str(), place.folder, place.name.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EEXIST) kept = true;
    if (r != 0) {
      const Status s = kept ? Status::Ok() : fail();
      ::unlinkat(place.folder, temp.c_str(), 0);
      return s;
    }
    return Status::Ok();
  }
  if (::renameat(place.folder, temp.c_str(), place.folder, place.name.c_str()) != 0) {
    const Status s = fail();
    ::unlinkat(place.folder, temp.c_str(), 0);
    return s;
  }
  return Status::Ok();
}

uint64_t ThisProcessId() { return uint64_t(::getpid()); }

}  // namespace zrk
