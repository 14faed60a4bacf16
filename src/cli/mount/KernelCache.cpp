#include "cli/mount/KernelCache.h"

#include <pthread.h>

#include <chrono>
#include <csignal>

namespace zrk::cli {
namespace {

// How long a request waits for the kernel to drop what it must no longer show before it is
// answered. The kernel may have to wait for a read that this same thread is to answer next:
// then the request is answered without waiting any longer.
constexpr auto DROP_WAIT = std::chrono::milliseconds(250);

}  // namespace

void BlockSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

KernelCache::~KernelCache() {
  Stop([] {});
}

void KernelCache::Start(fuse_session* session) {
  session_ = session;
  thread_ = std::thread([this] { Run(); });
}

bool KernelCache::Stop(const std::function<void()>& serve) {
  stopping_ = true;
  std::unique_lock<std::mutex> hold(mutex_);
  stop_ = true;
  wake_.notify_all();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool ended = false;
  for (;;) {
    ended = done_.wait_for(hold, std::chrono::milliseconds(20), [&] { return ended_; });
    if (ended || std::chrono::steady_clock::now() >= until) break;
    hold.unlock();
    serve();
    hold.lock();
  }
  hold.unlock();
  if (thread_.joinable()) {
    if (ended)
      thread_.join();
    else
      thread_.detach();
  }
  return ended;
}

bool KernelCache::Await() {
  std::unique_lock<std::mutex> hold(mutex_);
  const uint64_t target = asked_;
  return done_.wait_for(hold, DROP_WAIT, [&] { return told_ >= target || stop_; });
}

void KernelCache::Push(Item item) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!session_ || stop_) return;  // nothing is kept before the loop starts, or after it
  queue_.push_back(std::move(item));
  ++asked_;
  wake_.notify_all();
}

void KernelCache::Run() {
  BlockSignals();
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [&] { return stop_ || !queue_.empty(); });
    if (stop_) {
      ended_ = true;
      done_.notify_all();
      return;
    }
    std::deque<Item> batch;
    batch.swap(queue_);
    hold.unlock();
    for (const Item& item : batch) {
      if (stopping_) break;
      // A name or inode the kernel no longer keeps answers ENOENT: nothing to drop.
      if (item.name.empty())
        (void)fuse_lowlevel_notify_inval_inode(session_, item.ino, 0, 0);
      else
        (void)fuse_lowlevel_notify_inval_entry(session_, item.ino, item.name.data(),
                                               item.name.size());
    }
    hold.lock();
    told_ += batch.size();
    done_.notify_all();
  }
}

}  // namespace zrk::cli
