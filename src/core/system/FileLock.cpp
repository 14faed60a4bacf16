#include "core/system/FileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zrk {
namespace {

int SetLock(int fd, int64_t byte, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(byte);
  fl.l_len = 1;
  fl.l_pid = 0;  // required to be 0 for open-file-description locks
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

Result<LockOutcome> LockByte(NativeFile fd, int64_t byte, LockType type,
                             std::chrono::milliseconds wait, const std::function<bool()>& stopped) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (SetLock(fd, byte, type == LockType::Shared ? F_RDLCK : F_WRLCK) == 0)
      return LockOutcome::Granted;
    const int err = errno;
    if (err == EINTR) continue;
    // Some network and FUSE file systems keep no locks at all; refusing every write there
    // would make the pack unusable, and the check against the file still guards the table.
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS)
      return LockOutcome::Unsupported;
    if (err != EAGAIN && err != EACCES)
      return Error{std::string("cannot lock the pack: ") + std::strerror(err), ErrorKind::Io};
    if (Clock::now() >= deadline)
      return Error{"", ErrorKind::Busy};  // the caller says who is busy with what
    if (stopped && stopped())
      return Error{"the wait for the pack's lock was stopped", ErrorKind::Cancelled};
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

void UnlockByte(NativeFile fd, int64_t byte) { (void)SetLock(fd, byte, F_UNLCK); }

}  // namespace zrk
