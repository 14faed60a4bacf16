#pragma once

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "mount/PackFs.h"

namespace zrk::cli {

/// Blocks every signal in the calling thread: signals are for the thread that serves requests.
void BlockSignals();

/// Tells the kernel, from a thread of its own, what it must no longer keep: a name in a folder
/// or everything about an inode (attributes, pages, a folder's listing). The kernel may have to
/// wait for requests in progress before it can drop them, so they are never told from the
/// thread that serves requests.
class KernelCache : public mount::PackFsListener {
 public:
  ~KernelCache() override;
  /// Starts the thread that tells `session`.
  void Start(fuse_session* session);
  /// Ends the thread. The kernel may hold it in a drop until it has an answer to a request
  /// that the loop left unread (the mount ends by a signal while a program waits on it). No
  /// unmount ends that wait: the thread's own use of the FUSE device keeps the connection
  /// open, and the process could not end either. So `serve` answers such requests, one per
  /// call, until the thread is free; after two seconds it is left behind all the same. False
  /// then: the object must stay, since the thread still uses it.
  bool Stop(const std::function<void()>& serve);
  /// Asks the kernel to drop everything about inode `ino`.
  void DropInode(uint64_t ino) override { Push({ino, {}}); }
  /// Asks the kernel to drop the name `name` in folder inode `parent`.
  void DropName(uint64_t parent, std::string_view name) override {
    Push({parent, std::string(name)});
  }
  /// Waits until everything asked so far has been told; false when that took too long.
  bool Await();

 private:
  struct Item {
    fuse_ino_t ino;
    std::string name;  // empty: the inode itself
  };
  void Push(Item item);
  void Run();

  fuse_session* session_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Item> queue_;
  uint64_t asked_ = 0, told_ = 0;
  bool stop_ = false, ended_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace zrk::cli
