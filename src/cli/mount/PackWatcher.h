#pragma once

#include <functional>
#include <string>
#include <thread>

namespace zrk::cli {

/// Wakes a callback whenever the pack file is written, or another file takes its name (a
/// create or compact by another program renames the new pack over it). Linux's inotify.
class PackWatcher {
 public:
  ~PackWatcher() { Stop(); }
  /// Starts watching from a thread of its own; false when the system cannot watch.
  bool Start(const std::string& packPath, std::function<void()> changed);
  /// Ends the watch; the callback is not called after it returns.
  void Stop();

 private:
  void WatchPack();
  void Run();

  std::string path_, name_;
  std::function<void()> changed_;
  int inotify_ = -1, stopFd_ = -1;
  std::thread thread_;
};

}  // namespace zrk::cli
