/*
 * Runs a thread that sleeps in poll until inotify reports something about the pack, then calls the
 * callback once for the whole burst. Two watches feed one descriptor: the folder's shows another
 * file taking the name, the pack's own shows changes to its contents. An eventfd wakes the thread
 * when it has to end, so Stop can join it before closing either descriptor.
 */
#include "cli/mount/PackWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "cli/mount/KernelCache.h"

namespace zrk::cli {

bool PackWatcher::Start(const std::string& packPath, std::function<void()> changed) {
  path_ = packPath;
  changed_ = std::move(changed);
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotify_ < 0 || stopFd_ < 0) return false;
  const std::filesystem::path p(packPath);
  name_ = p.filename().string();
  // An empty parent, as a bare file name gives, makes this fail.
  if (::inotify_add_watch(inotify_, p.parent_path().c_str(),
                          IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE) < 0)
    return false;
  WatchPack();
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Must not be called from the callback, since the thread would then join itself. A second call
// finds nothing left to do.
void PackWatcher::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_ >= 0) ::close(inotify_);
  if (stopFd_ >= 0) ::close(stopFd_);
  inotify_ = stopFd_ = -1;
}

void PackWatcher::WatchPack() {
  (void)::inotify_add_watch(inotify_, path_.c_str(),
                            IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF);
}

void PackWatcher::Run() {
  BlockSignals();
  alignas(inotify_event) char buf[8192];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    bool relevant = false;
    for (;;) {
      const ssize_t n = ::read(inotify_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // Events of the folder name a file; those of the pack itself name none.
        if (ev->len == 0 || name_ == ev->name) relevant = true;
        at += ssize_t(sizeof(inotify_event) + ev->len);
      }
    }
    if (!relevant) continue;
    WatchPack();  // the pack's name may lead to another file now
    // Called after the watch is renewed, so a write during the callback queues another event and
    // is not lost.
    changed_();
  }
}

}  // namespace zrk::cli
