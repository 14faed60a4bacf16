// The pack as a folder, over libfuse's low-level API. One thread serves every request, so
// that reads never meet a write half-way; a second one watches the pack for other programs'
// changes, under the same mutex.
//
// The kernel keeps names, file sizes and folder listings, so that `find` and `cat` do not ask
// for each of them again: whatever changes it does not see itself (another program's write,
// a save that failed) is taken back from it through a third thread. Folders' attributes are
// never kept, so listing a folder always asks first whether the pack changed.
//
// Reading unpacks an entry when its file is opened; a bounded cache keeps recent ones.
// Writing collects a file's new content in memory, apart from the pack, and commits it when
// the file is closed (flush, whose failure close() reports), through the same locked,
// crash-safe writes as `zrk replace` and `zrk add`. Until then the pack is untouched.
#define FUSE_USE_VERSION 31
#include "cli/mount/Mount.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cli/Cli.h"
#include "cli/mount/MountTree.h"
#include "core/CaseTwins.h"
#include "core/EntryNames.h"
#include "core/FileIo.h"
#include "core/Gbk.h"
#include "core/PackDiff.h"
#include "core/PayloadCodec.h"

namespace zrk::cli {
namespace {

using NodeId = MountTree::NodeId;

int ErrnoOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NoSpace:
      return ENOSPC;
    case ErrorKind::ReadOnly:
      return EROFS;
    case ErrorKind::NotFound:
      return ENOENT;
    case ErrorKind::Changed:
      return ESTALE;
    case ErrorKind::Busy:
      return EBUSY;
    case ErrorKind::RefusedName:
      return EINVAL;
    default:
      return EIO;
  }
}

// Unpacked entries, the most recently used first, up to a number of bytes. An entry is known
// by where its body lies: bodies are never overwritten in place, and the cache is emptied
// whenever the pack is read anew.
class ContentCache {
 public:
  explicit ContentCache(size_t limit) : limit_(limit) {}
  std::shared_ptr<const Bytes> Get(const PackEntry& e) {
    auto it = map_.find(KeyOf(e));
    if (it == map_.end() || it->second.unpackedSize != e.unpackedSize) return nullptr;
    order_.splice(order_.begin(), order_, it->second.place);
    return it->second.content;
  }
  void Put(const PackEntry& e, std::shared_ptr<const Bytes> content) {
    if (content->size() > limit_) return;
    const uint64_t key = KeyOf(e);
    if (auto old = map_.find(key); old != map_.end()) Drop(old);
    order_.push_front(key);
    used_ += content->size();
    map_.emplace(key, Slot{std::move(content), e.unpackedSize, order_.begin()});
    while (used_ > limit_) Drop(map_.find(order_.back()));
  }
  void Clear() {
    map_.clear();
    order_.clear();
    used_ = 0;
  }

 private:
  struct Slot {
    std::shared_ptr<const Bytes> content;
    int32_t unpackedSize;
    std::list<uint64_t>::iterator place;
  };
  static uint64_t KeyOf(const PackEntry& e) {
    return (uint64_t(uint32_t(e.bodyOffset)) << 32) | uint32_t(e.storedSize);
  }
  void Drop(std::unordered_map<uint64_t, Slot>::iterator it) {
    used_ -= it->second.content->size();
    order_.erase(it->second.place);
    map_.erase(it);
  }
  size_t limit_;
  size_t used_ = 0;
  std::list<uint64_t> order_;
  std::unordered_map<uint64_t, Slot> map_;
};

// One open file.
struct OpenFile {
  std::string path;  // below the top folder, '/'-separated; follows renames
  bool writable = false;
  bool dirty = false;                    // holds content that is not in the pack yet
  bool gone = false;                     // removed while open: nothing left to save
  bool isNew = false;                    // no entry yet: saving adds one
  std::shared_ptr<const Bytes> content;  // what a reader reads
  Bytes buffer;                          // what a writer writes
  int error = 0;                         // a damaged body reads as this error
  // The entry as it was when the content was taken: a save goes ahead only while the pack
  // still holds exactly that, so that no change by another program is overwritten.
  std::string baseName;
  PackEntry base;
  std::string lastFailure;  // why the last save failed, printed once
};

// How long the kernel may keep what it was told. A folder's name is kept long: every path
// through it would otherwise be looked up again, and a folder that goes is taken back from the
// kernel at once (KernelCache). Everything else is kept only for the few calls that one look
// at a file or folder makes (find asks for a folder's attributes four times), so that the
// next look-up asks whether the pack changed, the same check that guards writes. The kernel
// keeps file pages and folder listings beyond that, and is told to drop them when they change.
constexpr double FOLDER_NAME_SECONDS = 60;
constexpr double BRIEF_SECONDS = 0.01;
// How long a request waits for the kernel to drop what it must no longer show before it is
// answered. The kernel may have to wait for a read that this same thread is to answer next:
// then the request is answered without waiting any longer.
constexpr auto DROP_WAIT = std::chrono::milliseconds(250);

// Signals are for the thread that serves requests: the others block them.
void BlockSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

// Tells the kernel, from a thread of its own, what it must no longer keep: a name in a folder
// or everything about an inode (attributes, pages, a folder's listing). The kernel may have to
// wait for requests in progress before it can drop them, so they are never told from the
// thread that serves requests.
class KernelCache {
 public:
  ~KernelCache() {
    Stop([] {});
  }
  void Start(fuse_session* session) {
    session_ = session;
    thread_ = std::thread([this] { Run(); });
  }
  // Ends the thread. The kernel may hold it in a drop until it has an answer to a request that
  // the loop left unread (the mount ends by a signal while a program waits on it). No unmount
  // ends that wait: the thread's own use of the FUSE device keeps the connection open, and the
  // process could not end either. So `serve` answers such requests, one per call, until the
  // thread is free; after two seconds it is left behind all the same. False then: the object
  // must stay, since the thread still uses it.
  bool Stop(const std::function<void()>& serve) {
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
  void DropInode(fuse_ino_t ino) { Push({ino, {}}); }
  void DropName(fuse_ino_t parent, std::string_view name) { Push({parent, std::string(name)}); }
  // Waits until everything asked so far has been told; false when DROP_WAIT ran out first.
  bool Await() {
    std::unique_lock<std::mutex> hold(mutex_);
    const uint64_t target = asked_;
    return done_.wait_for(hold, DROP_WAIT, [&] { return told_ >= target || stop_; });
  }

 private:
  struct Item {
    fuse_ino_t ino;
    std::string name;  // empty: the inode itself
  };
  void Push(Item item) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!session_ || stop_) return;  // nothing is kept before the loop starts, or after it
    queue_.push_back(std::move(item));
    ++asked_;
    wake_.notify_all();
  }
  void Run() {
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

  fuse_session* session_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Item> queue_;
  uint64_t asked_ = 0, told_ = 0;
  bool stop_ = false, ended_ = false;
  std::atomic<bool> stopping_{false};
};

// Wakes a callback whenever the pack file is written, or another file takes its name (a
// create or compact by another program renames the new pack over it).
class PackWatcher {
 public:
  ~PackWatcher() { Stop(); }
  bool Start(const std::string& packPath, std::function<void()> changed) {
    path_ = packPath;
    changed_ = std::move(changed);
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotify_ < 0 || stopFd_ < 0) return false;
    const std::filesystem::path p(packPath);
    name_ = p.filename().string();
    if (::inotify_add_watch(inotify_, p.parent_path().c_str(),
                            IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE) < 0)
      return false;
    WatchPack();
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      (void)!::write(stopFd_, &one, sizeof one);
      thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stopFd_ >= 0) ::close(stopFd_);
    inotify_ = stopFd_ = -1;
  }

 private:
  void WatchPack() {
    (void)::inotify_add_watch(inotify_, path_.c_str(),
                              IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF);
  }
  void Run() {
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
      changed_();
    }
  }

  std::string path_, name_;
  std::function<void()> changed_;
  int inotify_ = -1, stopFd_ = -1;
  std::thread thread_;
};

bool SameNumbers(const PackEntry& a, const PackEntry& b) {
  return a.bodyOffset == b.bodyOffset && a.storedSize == b.storedSize &&
         a.unpackedSize == b.unpackedSize;
}

std::string_view ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view LeafOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A FUSE path ("/data/a.png") as a path below the top folder ("data/a.png").
std::string Below(const char* path) {
  std::string_view p = path ? path : "";
  while (p.starts_with('/')) p.remove_prefix(1);
  return std::string(p);
}

class MountedPack {
 public:
  MountedPack(std::unique_ptr<Pack> pack, std::string packPath, const MountOptions& options)
      : pack_(std::move(pack)),
        packPath_(std::move(packPath)),
        readOnly_(options.readOnly),
        cache_(options.cacheBytes) {
    tree_.Build(pack_->Entries());
    ReadTimes();
  }
  size_t LeftOut() const { return tree_.LeftOut(); }

  int Getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (auto open = fi ? files_.find(fi->fh) : files_.end(); open != files_.end()) {
      OpenFile& f = *open->second;
      if (f.error == ESTALE) LoadAgain(f);
      // A damaged entry keeps its declared size, so that reads reach it and fail.
      FillFile(st, f.writable  ? f.buffer.size()
                   : f.content ? f.content->size()
                               : size_t(std::max(f.base.unpackedSize, 0)));
      return 0;
    }
    Refresh();
    const std::string p = Below(path);
    const NodeId node = tree_.Resolve(p);
    if (node != MountTree::NONE) {
      FillNode(node, st);
      if (!tree_.IsFolder(node))
        if (const OpenFile* w = Writer(p)) st->st_size = off_t(w->buffer.size());
      return 0;
    }
    if (const OpenFile* w = PendingNew(p)) {
      FillFile(st, w->buffer.size());
      return 0;
    }
    return -ENOENT;
  }

  int Open(const char* path, fuse_file_info* fi) {
    const bool writable = (fi->flags & O_ACCMODE) != O_RDONLY;
    if (writable && readOnly_) return -EROFS;
    // Another program may change the pack between the look-up and the read of the body: the
    // read then finds the table stale, and the open starts again on the pack read anew.
    for (int attempt = 0;; ++attempt) {
      bool stale = false;
      Refresh(writable || attempt > 0);
      const int result = OpenOnce(path, fi, writable, attempt < 2 ? &stale : nullptr);
      if (!stale) return result;
    }
  }

  // One try of Open. With `stale` given, a table found stale sets it and opens nothing.
  int OpenOnce(const char* path, fuse_file_info* fi, bool writable, bool* stale) {
    auto f = std::make_unique<OpenFile>();
    f->path = Below(path);
    f->writable = writable;
    const NodeId node = tree_.Resolve(f->path);
    if (node == MountTree::NONE) {
      // A second open of a file that is still being made.
      const OpenFile* made = PendingNew(f->path);
      if (!made) return -ENOENT;
      f->isNew = true;
      f->baseName = made->baseName;
      if (writable) {
        if (!(fi->flags & O_TRUNC)) f->buffer = made->buffer;
        f->dirty = true;
      } else {
        f->content = std::make_shared<const Bytes>(made->buffer);
      }
      return Keep(std::move(f), fi);
    }
    if (tree_.IsFolder(node)) return -EISDIR;
    const size_t index = tree_.Entry(node);
    f->base = pack_->Entries().At(index);
    f->baseName = std::string(pack_->Entries().Name(index));
    if (writable && (fi->flags & O_TRUNC)) {
      f->dirty = true;  // emptied by the open itself: a close without a write saves that
      return Keep(std::move(f), fi);
    }
    auto content = Load(index, f->path);
    if (!content && content.error == ESTALE && stale) {
      *stale = true;
      return -ESTALE;
    }
    if (!content) {
      if (writable) return -content.error;
      f->error = content.error;
    } else if (writable) {
      f->buffer = *content.bytes;
    } else {
      f->content = std::move(content.bytes);
    }
    return Keep(std::move(f), fi);
  }

  int Create(const char* path, fuse_file_info* fi) {
    if (readOnly_) return -EROFS;
    Refresh(true);
    auto f = std::make_unique<OpenFile>();
    f->path = Below(path);
    if (tree_.Resolve(f->path) != MountTree::NONE || PendingNew(f->path)) return -EEXIST;
    const NodeId dir = tree_.Resolve(ParentOf(f->path));
    if (dir == MountTree::NONE) return -ENOENT;
    if (!tree_.IsFolder(dir)) return -ENOTDIR;
    if (int err = NewEntryName(dir, LeafOf(f->path), f->baseName)) return err;
    if (int err = RefuseTakenName(f->baseName, f->path)) return err;
    f->writable = true;
    f->isNew = true;
    f->dirty = true;  // an empty new file is saved as an empty entry
    return Keep(std::move(f), fi);
  }

  int Write(const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    OpenFile& f = *files_.at(fi->fh);
    if (!f.writable) return -EBADF;
    if (offset < 0 || uint64_t(offset) + size > uint64_t(MAX_WHOLE_FILE_BYTES)) return -EFBIG;
    const size_t end = size_t(offset) + size;
    try {
      if (f.buffer.size() < end) f.buffer.resize(end);
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
    std::memcpy(f.buffer.data() + offset, buf, size);
    f.dirty = true;
    return int(size);
  }

  int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (readOnly_) return -EROFS;
    if (size < 0 || size > MAX_WHOLE_FILE_BYTES) return -EFBIG;
    OpenFile* target = fi && fi->fh ? files_.at(fi->fh).get() : nullptr;
    if (target && !target->writable) return -EBADF;
    if (!target) {
      Refresh(true);
      const std::string p = Below(path);
      target = PendingNew(p);
      if (!target) {
        // Truncating a closed file is a save of its own.
        const NodeId node = tree_.Resolve(p);
        if (node == MountTree::NONE) return -ENOENT;
        if (tree_.IsFolder(node)) return -EISDIR;
        OpenFile f;
        f.path = p;
        f.writable = true;
        const size_t index = tree_.Entry(node);
        f.base = pack_->Entries().At(index);
        f.baseName = std::string(pack_->Entries().Name(index));
        if (size > 0) {
          auto content = Load(index, p);
          if (!content) return -content.error;
          f.buffer = *content.bytes;
        }
        f.buffer.resize(size_t(size));
        f.dirty = true;
        return Save(f);
      }
    }
    target->buffer.resize(size_t(size));
    target->dirty = true;
    return 0;
  }

  int Flush(fuse_file_info* fi) {
    OpenFile& f = *files_.at(fi->fh);
    return f.dirty ? Save(f) : 0;
  }

  int Release(fuse_file_info* fi) {
    auto it = files_.find(fi->fh);
    if (it == files_.end()) return 0;
    OpenFile& f = *it->second;
    if (f.dirty && Save(f) != 0) {
      DropPath(f.path);
      // A file never saved is no name of the folder either.
      if (f.isNew) DropPath(std::string(ParentOf(f.path)));
    }
    files_.erase(it);
    return 0;
  }

  // Forgets a handle whose open the caller gave up before it was answered: it was never
  // used, so nothing of it is saved.
  void Abandon(fuse_file_info* fi) { files_.erase(fi->fh); }

  int Unlink(const char* path) {
    if (readOnly_) return -EROFS;
    Refresh(true);
    const std::string p = Below(path);
    const NodeId node = tree_.Resolve(p);
    if (node == MountTree::NONE) {
      bool found = false;
      for (auto& [id, f] : files_)
        if (f->isNew && !f->gone && f->path == p) found = f->gone = true;
      return found ? 0 : -ENOENT;
    }
    if (tree_.IsFolder(node)) return -EISDIR;
    const size_t index = tree_.Entry(node);
    if (Status s = pack_->RemoveEntries({index}); !s) {
      // A removal that failed half-way has read the directory again.
      AfterWrite();
      Rebuild();
      return Failed("cannot remove " + p, s);
    }
    AfterRemoval(node, index);
    ForgetHandles(p);
    return 0;
  }

  int Mkdir(const char* path) {
    if (readOnly_) return -EROFS;
    Refresh(true);
    const std::string p = Below(path);
    if (tree_.Resolve(p) != MountTree::NONE || PendingNew(p)) return -EEXIST;
    const NodeId dir = tree_.Resolve(ParentOf(p));
    if (dir == MountTree::NONE) return -ENOENT;
    if (!tree_.IsFolder(dir)) return -ENOTDIR;
    std::string gbk;
    if (int err = NewEntryName(dir, LeafOf(p), gbk)) return err;
    tree_.MakePinnedFolder(dir, LeafOf(p));
    pinned_.push_back(p);
    return 0;
  }

  int Rmdir(const char* path) {
    if (readOnly_) return -EROFS;
    Refresh(true);
    const std::string p = Below(path);
    const NodeId node = tree_.Resolve(p);
    if (node == MountTree::NONE) return -ENOENT;
    if (!tree_.IsFolder(node)) return -ENOTDIR;
    if (node == MountTree::ROOT) return -EBUSY;
    if (tree_.FirstChild(node) != MountTree::NONE) return -ENOTEMPTY;
    for (const auto& [id, f] : files_)
      if (f->isNew && !f->gone && ParentOf(f->path) == p) return -ENOTEMPTY;
    tree_.Remove(node);
    std::erase(pinned_, p);
    return 0;
  }

  int Rename(const char* fromPath, const char* toPath, unsigned int flags) {
    if (readOnly_) return -EROFS;
    if (flags & RENAME_EXCHANGE) return -EINVAL;
    Refresh(true);
    const std::string from = Below(fromPath), to = Below(toPath);
    const NodeId toDir = tree_.Resolve(ParentOf(to));
    if (toDir == MountTree::NONE) return -ENOENT;
    if (!tree_.IsFolder(toDir)) return -ENOTDIR;
    const std::string_view leaf = LeafOf(to);
    const NodeId src = tree_.Resolve(from);
    const NodeId dst = tree_.Child(toDir, leaf);
    if (src != MountTree::NONE && src == dst) return 0;
    if (dst != MountTree::NONE && (flags & RENAME_NOREPLACE)) return -EEXIST;
    if (src == MountTree::NONE) return RenamePending(from, to, toDir, dst);
    if (!tree_.IsFolder(src)) {
      if (dst != MountTree::NONE) {
        if (tree_.IsFolder(dst)) return -EISDIR;
        return RenameOver(from, to, src, dst);
      }
      std::string gbk;
      if (int err = NewEntryName(toDir, leaf, gbk)) return err;
      const size_t index = tree_.Entry(src);
      if (int err = RefuseTakenName(gbk, to, index)) return err;
      if (Status s = pack_->RenameEntry(index, gbk); !s)
        return Failed("cannot rename " + from + " to " + to, s);
      AfterWrite();
      if (tree_.HasHiddenEntries())
        Rebuild();
      else
        tree_.Move(src, toDir, leaf);
      for (auto& [id, f] : files_)
        if (f->path == from) {
          f->path = to;
          f->baseName = gbk;
        }
      return 0;
    }
    return RenameFolder(from, to, src, toDir, dst);
  }

  // Saves the files still open for writing when the mount ends (a signal, an unmount while
  // a program kept a file open): what was written to them is committed, and each one that
  // cannot be is named on stderr. False when any is lost.
  bool SaveOpenFiles() {
    std::vector<OpenFile*> left;
    for (auto& [id, f] : files_)
      if (f->writable && f->dirty && !f->gone) left.push_back(f.get());
    std::sort(left.begin(), left.end(),
              [](const OpenFile* a, const OpenFile* b) { return a->path < b->path; });
    size_t lost = 0;
    for (OpenFile* f : left) {
      int err = 0;
      try {
        err = Save(*f);
      } catch (const std::exception& e) {
        PrintError("cannot save " + f->path + ": " + e.what());
        err = -EIO;
      }
      if (err == 0) {
        PrintError("note: " + f->path +
                   " was still open when the folder was unmounted; what was written to it is "
                   "saved");
      } else {
        PrintError("not saved: " + f->path +
                   " was still open when the folder was unmounted, and what was written to it "
                   "is lost (" +
                   std::strerror(-err) + ")");
        ++lost;
      }
    }
    if (lost) PrintError(Count(lost, "file was", "files were") + " not saved");
    files_.clear();
    return lost == 0;
  }

  // ---- What the kernel knows ----
  // The kernel names files and folders by inode numbers that this side hands out at each
  // look-up, and keeps them until it forgets them. A number stays with its path (through
  // renames) and is never given to another one.

  std::mutex& Mutex() { return mutex_; }
  void UseKernelCache(KernelCache* kernel) { kernel_ = kernel; }
  // Waits until the kernel has dropped what it was told to; false when that took too long.
  bool AwaitKernel() { return kernel_ ? kernel_->Await() : true; }
  // A check for another program's change, after the watcher saw the pack written.
  // It does not wait for the lock of a program still writing: that program's last write wakes
  // the watcher again, and a request meanwhile checks for itself.
  void Recheck() { Refresh(true, std::chrono::milliseconds(0)); }

  // The path of an inode the kernel knows ("" for the top folder), or null once it is gone.
  const std::string* PathOfInode(fuse_ino_t ino) const {
    static const std::string top;
    if (ino == FUSE_ROOT_ID) return &top;
    const auto at = known_.find(ino);
    return at == known_.end() || at->second.gone ? nullptr : &at->second.path;
  }

  // The attributes of a path for the kernel, and how long it may keep them: those of a file
  // that is being written not at all, since its size changes with each write.
  int Stat(const std::string& path, struct stat* st, double* keep) {
    if (int err = Getattr(path.c_str(), st, nullptr)) return err;
    *keep = !S_ISDIR(st->st_mode) && (Writer(path) || PendingNew(path)) ? 0 : BRIEF_SECONDS;
    return 0;
  }

  // The inode number of a path that a look-up hands to the kernel.
  fuse_ino_t Intern(const std::string& path) {
    if (path.empty()) return FUSE_ROOT_ID;
    const auto [at, added] = inoOf_.try_emplace(path, nextIno_);
    if (added) known_.emplace(nextIno_++, Known{path});
    Known& k = known_.at(at->second);
    ++k.lookups;
    Note(k);
    return at->second;
  }
  // Remembers what the kernel was last told of an inode's path.
  void Noted(fuse_ino_t ino) {
    if (auto at = known_.find(ino); at != known_.end() && !at->second.gone) Note(at->second);
  }
  void Forget(fuse_ino_t ino, uint64_t count) {
    const auto at = known_.find(ino);
    if (at == known_.end()) return;
    Known& k = at->second;
    k.lookups -= std::min(count, k.lookups);
    if (k.lookups) return;
    if (!k.gone)
      if (auto p = inoOf_.find(k.path); p != inoOf_.end() && p->second == ino) inoOf_.erase(p);
    known_.erase(at);
  }
  // A path removed through the mount: its inode stays with the kernel's open files only.
  void PathGone(const std::string& path) {
    const auto at = inoOf_.find(path);
    if (at == inoOf_.end()) return;
    known_.at(at->second).gone = true;
    inoOf_.erase(at);
  }
  // A path renamed through the mount, with everything below it.
  void PathMoved(const std::string& from, const std::string& to) {
    if (from == to) return;
    PathGone(to);  // renamed over: the old file is gone
    const std::string below = from + "/";
    std::vector<std::pair<std::string, fuse_ino_t>> moved;
    for (auto at = inoOf_.begin(); at != inoOf_.end();) {
      if (at->first == from || at->first.starts_with(below)) {
        moved.emplace_back(to + at->first.substr(from.size()), at->second);
        at = inoOf_.erase(at);
      } else {
        ++at;
      }
    }
    for (auto& [path, ino] : moved) {
      known_.at(ino).path = path;
      inoOf_[path] = ino;
    }
  }
  // The paths that the request being served removes or renames. The kernel changes its own
  // names of them (and of everything below) when the request is answered, and holds their
  // folders locked until then: telling it to drop a name there meanwhile would only wait for
  // that answer. Such drops are told once the request is answered (AfterRequest).
  void Changing(std::vector<std::string> paths) { changing_ = std::move(paths); }
  void AfterRequest() {
    changing_.clear();
    for (auto& [parent, name] : laterNames_)
      if (kernel_) kernel_->DropName(parent, name);
    laterNames_.clear();
  }
  // A folder that a removal or a move through the mount left empty stays, as on any file
  // system, until it is removed itself: rm -r removes a folder's files and then the folder,
  // and a file manager that deletes the last file of a folder still shows the folder.
  void KeepFolder(std::string_view path) {
    if (path.empty() || tree_.Resolve(path) != MountTree::NONE) return;
    NodeId dir = MountTree::ROOT;
    for (size_t start = 0; start <= path.size();) {
      const size_t slash = std::min(path.find('/', start), path.size());
      const std::string_view part = path.substr(start, slash - start);
      NodeId child = tree_.Child(dir, part);
      if (child == MountTree::NONE) {
        child = tree_.MakePinnedFolder(dir, part);
        pinned_.emplace_back(path.substr(0, slash));
      } else if (!tree_.IsFolder(child)) {
        return;
      }
      dir = child;
      start = slash + 1;
    }
  }

  // The kernel must not show what it holds of a path any longer (a save that failed leaves the
  // written pages with it).
  void DropPath(const std::string& path) {
    if (!kernel_) return;
    if (const fuse_ino_t ino = InodeOfPath(path)) kernel_->DropInode(ino);
  }

  // The bytes a read returns: a view into the open file's content, valid until its release.
  int ReadView(fuse_file_info* fi, size_t size, off_t offset, const char** data, size_t* n) {
    *n = 0;
    OpenFile& f = *files_.at(fi->fh);
    if (f.error == ESTALE) LoadAgain(f);
    if (f.error) return -f.error;
    const Bytes* bytes = f.writable ? &f.buffer : f.content.get();
    if (!bytes || offset < 0 || uint64_t(offset) >= bytes->size()) return 0;
    *data = reinterpret_cast<const char*>(bytes->data()) + offset;
    *n = std::min(size, bytes->size() - size_t(offset));
    return 0;
  }

  // Lists folder `ino` from position `offset` into `out`, as much as `size` bytes hold. A
  // position names the last name handed out: "." is 1, ".." 2, a child its name's hash, and
  // files made but not yet saved come last. The children are listed in the order of their
  // positions, which stay what they are whatever becomes of the tree, so that a listing goes on
  // right after the last name it gave even when names were removed or added meanwhile (rm -r
  // removes while it lists), or the tree was built anew (another program's change): every name
  // that stayed is listed once.
  int Readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, std::vector<char>& out) {
    Refresh();
    const std::string* path = PathOfInode(ino);
    if (!path) return -ENOENT;
    const NodeId dir = tree_.Resolve(*path);
    if (dir == MountTree::NONE) return -ENOENT;
    if (!tree_.IsFolder(dir)) return -ENOTDIR;
    out.resize(size);
    size_t used = 0;
    struct stat st {};
    auto add = [&](const std::string& name, bool folder, off_t position) {
      st.st_ino = 0xffffffff;  // as for every name not looked up
      st.st_mode = folder ? S_IFDIR : S_IFREG;
      const size_t need =
          fuse_add_direntry(req, out.data() + used, size - used, name.c_str(), &st, position);
      if (need > size - used) return false;
      used += need;
      return true;
    };
    const off_t at = std::max<off_t>(offset, 0);
    if (at < 1 && !add(".", true, 1)) return Listed(out, used);
    if (at < 2 && !add("..", true, 2)) return Listed(out, used);
    // The children's order is made at a listing's start and kept for its next pieces; a child
    // added meanwhile may be left out of this listing, as on any file system.
    if (at <= 2 || order_.dir != dir || order_.builds != tree_.Builds()) {
      order_ = {dir, tree_.Builds(), {}};
      for (NodeId c = tree_.FirstChild(dir); c != MountTree::NONE; c = tree_.NextSibling(c))
        order_.children.push_back({PositionOf(tree_.Name(c)), c, tree_.Seq(c)});
      std::sort(order_.children.begin(), order_.children.end(),
                [](const Ordered& a, const Ordered& b) { return a.position < b.position; });
    }
    auto next = std::upper_bound(order_.children.begin(), order_.children.end(), at,
                                 [](off_t p, const Ordered& c) { return p < c.position; });
    std::string name;
    for (; next != order_.children.end(); ++next) {
      if (!tree_.IsChildOf(next->node, dir) || tree_.Seq(next->node) != next->seq)
        continue;  // gone since the listing started
      name.assign(tree_.Name(next->node));
      if (!add(name, tree_.IsFolder(next->node), next->position)) return Listed(out, used);
    }
    // Files made but not yet closed for the first time are not entries yet.
    std::vector<std::string> made;
    for (const auto& [id, f] : files_)
      if (f->isNew && !f->gone && ParentOf(f->path) == *path) made.emplace_back(LeafOf(f->path));
    std::sort(made.begin(), made.end());
    made.erase(std::unique(made.begin(), made.end()), made.end());
    for (size_t k = size_t(std::max<off_t>(at - MADE_BASE + 1, 0)); k < made.size(); ++k)
      if (!add(made[k], false, MADE_BASE + off_t(k))) break;
    return Listed(out, used);
  }

  int Statfs(struct statvfs* st) {
    const std::filesystem::path dir = std::filesystem::path(packPath_).parent_path();
    if (::statvfs(dir.c_str(), st) != 0) return -errno;
    st->f_namemax = 255;
    return 0;
  }

 private:
  // An entry of a folder being renamed.
  struct Renamed {
    size_t index;
    std::string oldName, newName;
  };

  // A child's position in its folder's listing; files not yet saved come after every child.
  static off_t PositionOf(std::string_view name) {
    return 3 + off_t(std::hash<std::string_view>()(name) >> 2);
  }
  static constexpr off_t MADE_BASE = (off_t(1) << 62) + 3;

  static int Listed(std::vector<char>& out, size_t used) {
    out.resize(used);
    return 0;
  }

  // An inode the kernel knows by a path, and what it was last told of it.
  struct Known {
    std::string path;
    uint64_t lookups = 0;
    bool gone = false;  // removed or renamed over through the mount
    bool folder = false;
    PackEntry seen{};  // a file's entry, whose size and pages the kernel may keep
  };
  void Note(Known& k) const {
    const NodeId node = tree_.Resolve(k.path);
    k.folder = node != MountTree::NONE && tree_.IsFolder(node);
    k.seen =
        node == MountTree::NONE || k.folder ? PackEntry{} : pack_->Entries().At(tree_.Entry(node));
  }
  fuse_ino_t InodeOfPath(const std::string& path) const {
    if (path.empty()) return FUSE_ROOT_ID;
    const auto at = inoOf_.find(path);
    return at == inoOf_.end() ? 0 : at->second;
  }

  // After the tree was built anew (another program's change, a write that revealed or hid an
  // entry): the kernel drops every name that is gone or changed kind, the pages and size of
  // every file whose entry changed, and every folder's listing.
  void DropChanged() {
    if (!kernel_) return;
    kernel_->DropInode(FUSE_ROOT_ID);
    std::vector<std::string> vanished;
    for (auto& [ino, k] : known_) {
      if (k.gone || IsChanging(k.path)) continue;
      const NodeId node = tree_.Resolve(k.path);
      if (node == MountTree::NONE && PendingNew(k.path)) continue;
      const bool folder = node != MountTree::NONE && tree_.IsFolder(node);
      if (node == MountTree::NONE || folder != k.folder) {
        if (const fuse_ino_t parent = InodeOfPath(std::string(ParentOf(k.path))))
          DropNameSoon(parent, LeafOf(k.path));
        kernel_->DropInode(ino);
        // The inode stays with the kernel's open files only; the path, should it come back,
        // gets a new one.
        vanished.push_back(k.path);
        continue;
      }
      if (folder) {
        kernel_->DropInode(ino);
        continue;
      }
      const PackEntry& e = pack_->Entries().At(tree_.Entry(node));
      if (!SameNumbers(e, k.seen)) {
        kernel_->DropInode(ino);
        k.seen = e;
      }
    }
    for (const std::string& path : vanished) PathGone(path);
  }

  // True for a path that the request in progress changes, lies below one, or is a folder on
  // the way to one (which the request leaves in place: KeepFolder).
  bool IsChanging(const std::string& path) const {
    auto within = [](std::string_view inner, std::string_view outer) {
      return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
    };
    for (const std::string& c : changing_)
      if (path == c || within(path, c) || within(c, path)) return true;
    return false;
  }

  void DropNameSoon(fuse_ino_t parent, std::string_view name) {
    if (!kernel_) return;
    if (changing_.empty())
      kernel_->DropName(parent, name);
    else
      laterNames_.emplace_back(parent, std::string(name));
  }

  // The handles of a file whose name was removed or taken by another: what was written to
  // them is no file's any more, and readers go on reading what they read, never a later file
  // of that name.
  void ForgetHandles(const std::string& path) {
    for (auto& [id, f] : files_)
      if (f->path == path) f->gone = true;
  }

  // The other handles of a file just saved: readers read its new content from their next
  // read on, as readers of a file on disk do, and those that opened it before its first save
  // no longer stand for a file still being made.
  void StaleReaders(const OpenFile& saved) {
    for (auto& [id, f] : files_) {
      if (f.get() == &saved || f->writable || f->gone || f->path != saved.path) continue;
      f->isNew = false;
      f->error = ESTALE;
    }
  }

  // Takes the content of a file opened for reading anew, on the pack read anew, after the
  // pack changed under its open: no handle stays stale once the pack is still again.
  void LoadAgain(OpenFile& f) {
    Refresh(true);
    const NodeId node = tree_.Resolve(f.path);
    if (node == MountTree::NONE || tree_.IsFolder(node)) return;
    const size_t index = tree_.Entry(node);
    auto content = Load(index, f.path);
    if (!content) {
      f.error = content.error;
      return;
    }
    f.base = pack_->Entries().At(index);
    f.baseName = std::string(pack_->Entries().Name(index));
    f.content = std::move(content.bytes);
    f.error = 0;
  }

  // Content or an error number.
  struct Loaded {
    std::shared_ptr<const Bytes> bytes;
    int error = 0;
    explicit operator bool() const { return error == 0; }
  };

  int Keep(std::unique_ptr<OpenFile> f, fuse_file_info* fi) {
    const uint64_t id = nextId_++;
    files_.emplace(id, std::move(f));
    fi->fh = id;
    return 0;
  }

  // The writer of a file with content not yet saved, if any.
  OpenFile* Writer(const std::string& path) {
    for (auto& [id, f] : files_)
      if (f->writable && f->dirty && !f->gone && f->path == path) return f.get();
    return nullptr;
  }

  // A file made through the mount whose first save is still to come.
  OpenFile* PendingNew(const std::string& path) {
    for (auto& [id, f] : files_)
      if (f->isNew && !f->gone && f->path == path) return f.get();
    return nullptr;
  }

  void FillFile(struct stat* st, size_t size) const {
    *st = {};
    st->st_mode = S_IFREG | (readOnly_ ? 0444 : 0644);
    st->st_nlink = 1;
    st->st_size = off_t(size);
    st->st_blocks = blkcnt_t((size + 511) / 512);
    st->st_blksize = 4096;
    st->st_uid = uid_;
    st->st_gid = gid_;
    st->st_atim = st->st_mtim = st->st_ctim = time_;
  }

  void FillNode(NodeId node, struct stat* st) const {
    if (tree_.IsFolder(node)) {
      FillFile(st, 0);
      st->st_mode = S_IFDIR | (readOnly_ ? 0555 : 0755);
      st->st_nlink = 2;
      return;
    }
    const int32_t size = pack_->Entries().At(tree_.Entry(node)).unpackedSize;
    FillFile(st, size_t(std::max(size, 0)));
  }

  void ReadTimes() {
    if (::stat(packPath_.c_str(), &seen_) == 0) time_ = seen_.st_mtim;
  }

  // Another program's change shows at the next look-up, through the same check that guards
  // writes. Listing a large folder tree asks tens of thousands of times a second: within a
  // few milliseconds of a full check, one stat of the pack (its inode, size and time) stands
  // in for it, and anything it sees changed gets the full check. Every change made through
  // the mount (`full`) checks in full.
  void Refresh(bool full = false, std::chrono::milliseconds wait = PackLockWait()) {
    const auto now = std::chrono::steady_clock::now();
    if (!full && !treeBehind_ && now - lastCheck_ < std::chrono::milliseconds(20)) {
      struct stat st;
      if (::stat(packPath_.c_str(), &st) == 0 && SameFile(st)) return;
    }
    const Status s = pack_->CheckUnchanged(wait);
    lastCheck_ = now;
    if (s.ok() || s.kind() != ErrorKind::Changed) {
      if (s.ok()) ReadTimes();
      if (treeBehind_) Rebuild();
      return;
    }
    auto fresh = Pack::Open(packPath_, OpenMode::ReadWrite);
    if (!fresh) {
      PrintError("cannot read " + packPath_ + " again: " + fresh.error());
      if (treeBehind_) Rebuild();
      return;
    }
    pack_ = std::move(*fresh);
    cache_.Clear();
    Rebuild();
    ReadTimes();
  }

  bool SameFile(const struct stat& st) const {
    return st.st_dev == seen_.st_dev && st.st_ino == seen_.st_ino && st.st_size == seen_.st_size &&
           st.st_mtim.tv_sec == seen_.st_mtim.tv_sec && st.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec;
  }

  // Builds the tree anew, keeping the folders made by mkdir that are still empty. Until that
  // has succeeded (memory may run out half-way), every request tries it again first: the tree
  // would show only part of the pack, and a folder renamed through it would leave the rest of
  // its entries behind.
  void Rebuild() {
    treeBehind_ = true;
    // Folders that have held something since are ordinary ones now.
    std::erase_if(pinned_, [&](const std::string& p) {
      const NodeId n = tree_.Resolve(p);
      return n != MountTree::NONE && !tree_.IsPinned(n);
    });
    tree_.Build(pack_->Entries());
    for (const std::string& p : pinned_) {
      const NodeId dir = tree_.Resolve(ParentOf(p));
      if (dir != MountTree::NONE && tree_.IsFolder(dir) &&
          tree_.Child(dir, LeafOf(p)) == MountTree::NONE)
        tree_.MakePinnedFolder(dir, LeafOf(p));
    }
    treeBehind_ = false;
    DropChanged();
  }

  void AfterWrite() { ReadTimes(); }

  void AfterRemoval(NodeId node, size_t index) {
    AfterWrite();
    if (tree_.HasHiddenEntries()) {
      Rebuild();
      return;
    }
    tree_.Remove(node);
    tree_.EntriesRemoved({index});
  }

  int Failed(const std::string& what, const Status& s) {
    PrintError(what + ": " + s.error());
    return -ErrnoOf(s.kind());
  }

  Loaded Load(size_t index, const std::string& path) {
    const PackEntry& e = pack_->Entries().At(index);
    if (auto hit = cache_.Get(e)) return Loaded{std::move(hit)};
    // No other program may move a body while it is read.
    auto lock = pack_->LockBodiesForReading();
    if (!lock) {
      PrintError("cannot read " + path + ": " + lock.error());
      return Loaded{nullptr, ErrnoOf(lock.kind())};
    }
    auto content = pack_->ReadContent(index);
    if (!content) {
      // Named once; each read of it fails the same way, never with wrong bytes.
      if (reported_.insert(path).second)
        PrintError(path + ": " + content.error() + "; it reads as an I/O error");
      return Loaded{nullptr, EIO};
    }
    auto bytes = std::make_shared<const Bytes>(std::move(*content));
    cache_.Put(e, bytes);
    return Loaded{std::move(bytes)};
  }

  // EEXIST, with the reason on stderr, when an entry other than `except` already has the new
  // name `gbk`, or one that differs from it only in letter case: on the game's Windows the two
  // would be one file, as `zrk add` and `zrk mv` refuse too.
  int RefuseTakenName(std::string_view gbk, const std::string& shown, size_t except = 0) {
    const size_t other = FindNameIgnoringCase(pack_->Entries(), gbk, except);
    if (other == 0) return 0;
    const std::string_view existing = pack_->Entries().Name(other);
    PrintError("cannot name a file " + shown + ": " +
               (existing == gbk ? "an entry of that name exists already"
                                : "the entry " + GbkNameToText(existing) +
                                      " differs from it only in letter case"));
    return -EEXIST;
  }

  // RefuseTakenName for every new name of a folder's renamed entries, each against the
  // entries that keep their names: one pass over those whose names begin, letter case aside,
  // with the folder's new name.
  int RefuseTakenNames(const std::vector<Renamed>& renames, const std::string& prefix,
                       const std::string& shown) {
    std::unordered_map<std::string, size_t> folded;  // new name with A-Z folded -> rename
    std::unordered_set<size_t> moving;
    for (size_t k = 0; k < renames.size(); ++k) {
      folded.emplace(AsciiLowerGbk(renames[k].newName), k);
      moving.insert(renames[k].index);
    }
    const EntryTable& table = pack_->Entries();
    for (size_t i = 1; i <= table.Size(); ++i) {
      const std::string_view name = table.Name(i);
      if (name.size() <= prefix.size() ||
          !SameNameIgnoringCase(name.substr(0, prefix.size()), prefix) || moving.count(i))
        continue;
      const auto twin = folded.find(AsciiLowerGbk(name));
      if (twin == folded.end()) continue;
      const std::string& newName = renames[twin->second].newName;
      PrintError("cannot rename a folder to " + shown + ": " + GbkNameToText(newName) +
                 (name == newName ? " is an entry's name already"
                                  : " would differ from the entry " + GbkNameToText(name) +
                                        " only in letter case"));
      return -EEXIST;
    }
    return 0;
  }

  // The pack name of a new entry `leaf` in folder `dir`, or an error number with the reason
  // on stderr. A new name must read back as the same path, by the rules `zrk sync` applies to
  // a new file (GBK, no control byte, no backslash of its own, short enough for a record), and
  // its letters must be lower-case, as every new name in a pack is.
  int NewEntryName(NodeId dir, std::string_view leaf, std::string& gbk) {
    const std::string folder = tree_.PathOf(dir);
    const std::string shown = folder.empty() ? std::string(leaf) : folder + "/" + std::string(leaf);
    auto refuse = [&](int err, const std::string& why) {
      PrintError("cannot name a file " + shown + ": " + why);
      return -err;
    };
    auto name = EntryNameForFile(shown);
    if (!name) {
      // Too long for a record has an error number of its own; every other refusal is a name
      // the pack cannot hold.
      const auto whole = Utf8ToGbk("..\\" + shown);
      const bool tooLong = whole && whole->size() > PACK_NAME_SIZE &&
                           FindControlByte(*whole) == std::string_view::npos &&
                           leaf.find('\\') == std::string_view::npos;
      return refuse(tooLong ? ENAMETOOLONG : EINVAL, name.error());
    }
    const std::string_view leafGbk = EntryFileName(*name);
    if (AsciiLowerGbk(leafGbk) != leafGbk)
      return refuse(EINVAL,
                    "new names in a pack are lower-case; use " + GbkToUtf8(AsciiLowerGbk(leafGbk)));
    gbk = std::move(*name);
    return 0;
  }

  // Commits a file's content as one replace or one add. A failed save leaves the content
  // unsaved: each later close of the file tries again and fails the same way (the reason is
  // printed once), until the file's last handle goes.
  int Save(OpenFile& f) {
    if (f.gone) {
      f.dirty = false;
      return 0;
    }
    auto fail = [&](int err, const std::string& why) {
      if (why != f.lastFailure) PrintError(why);
      f.lastFailure = why;
      return -err;
    };
    Refresh(true);
    const NodeId node = tree_.Resolve(f.path);
    if (f.isNew) {
      if (node != MountTree::NONE || FindNameIgnoringCase(pack_->Entries(), f.baseName) != 0)
        return fail(EEXIST, "not saved: " + f.path + " was made by another program meanwhile");
      auto index = pack_->AppendEntry(f.baseName, f.buffer);
      if (!index)
        return fail(ErrnoOf(index.kind()), "cannot save " + f.path + ": " + index.error());
      AfterWrite();
      const NodeId dir = tree_.Resolve(ParentOf(f.path));
      if (tree_.HasHiddenEntries() || dir == MountTree::NONE)
        Rebuild();
      else
        tree_.AddFile(dir, LeafOf(f.path), *index);
      f.isNew = false;
      f.base = pack_->Entries().At(*index);
      StaleReaders(f);
    } else {
      const size_t index = node == MountTree::NONE || tree_.IsFolder(node) ? 0 : tree_.Entry(node);
      if (index == 0 || pack_->Entries().Name(index) != f.baseName ||
          !SameNumbers(pack_->Entries().At(index), f.base))
        return fail(ESTALE, "not saved: " + f.path +
                                " was changed by another program since it was opened; the "
                                "pack keeps that change");
      if (Status s = pack_->RewriteEntryBody(index, f.buffer); !s)
        return fail(ErrnoOf(s.kind()), "cannot save " + f.path + ": " + s.error());
      AfterWrite();
      f.base = pack_->Entries().At(index);
      StaleReaders(f);
    }
    f.dirty = false;
    f.lastFailure.clear();
    return 0;
  }

  // A file that is still being made, renamed before its first save: it will be saved under
  // the new name, over the file there if there is one.
  int RenamePending(const std::string& from, const std::string& to, NodeId toDir, NodeId dst) {
    OpenFile* made = PendingNew(from);
    if (!made) return -ENOENT;
    std::string gbk;
    PackEntry base;
    bool replaces = false;
    if (dst != MountTree::NONE) {
      if (tree_.IsFolder(dst)) return -EISDIR;
      const size_t index = tree_.Entry(dst);
      gbk = std::string(pack_->Entries().Name(index));
      base = pack_->Entries().At(index);
      replaces = true;
    } else if (int err = NewEntryName(toDir, LeafOf(to), gbk)) {
      return err;
    } else if (int err = RefuseTakenName(gbk, to)) {
      return err;
    }
    if (replaces) ForgetHandles(to);
    for (auto& [id, f] : files_) {
      if (!f->isNew || f->gone || f->path != from) continue;
      f->path = to;
      f->baseName = gbk;
      f->isNew = !replaces;
      f->base = base;
      if (f->writable) f->dirty = true;
    }
    return 0;
  }

  // A file renamed over another: the editor's way of saving. The target takes the content
  // in one replace, then the source goes; a crash between the two leaves both, nothing lost.
  int RenameOver(const std::string& from, const std::string& to, NodeId src, NodeId dst) {
    const size_t srcIndex = tree_.Entry(src), dstIndex = tree_.Entry(dst);
    // The target takes the source's body as the pack stores it: the save of the source has
    // packed the content already, and packing it again would only cost the time once more.
    Pack::BodyChange change{dstIndex, StoredBody{{}, pack_->Entries().At(srcIndex).unpackedSize}};
    {
      auto lock = pack_->LockBodiesForReading();
      if (!lock) return Failed("cannot read " + from, lock.failure());
      change.body.stored = pack_->ReadStoredBody(srcIndex);
      if (int64_t(change.body.stored.size()) !=
          std::max<int64_t>(pack_->Entries().At(srcIndex).storedSize, 0))
        return Failed("cannot read " + from,
                      Error{"its body runs past the end of the pack", ErrorKind::Malformed});
    }
    if (Status s = pack_->RewriteEntryBodies({&change, 1}); !s)
      return Failed("cannot put " + from + " in place of " + to, s);
    AfterWrite();
    const PackEntry saved = pack_->Entries().At(dstIndex);
    const std::string dstName(pack_->Entries().Name(dstIndex));
    if (Status s = pack_->RemoveEntries({srcIndex}); !s) {
      Rebuild();
      return Failed("put " + from + " in place of " + to + " but cannot remove it", s);
    }
    AfterRemoval(src, srcIndex);
    ForgetHandles(to);
    for (auto& [id, f] : files_) {
      if (f->path == from) {
        f->path = to;
        f->baseName = dstName;
        f->base = saved;
      }
    }
    return 0;
  }

  int RenameFolder(const std::string& from, const std::string& to, NodeId src, NodeId toDir,
                   NodeId dst) {
    if (dst != MountTree::NONE) {
      if (!tree_.IsFolder(dst)) return -ENOTDIR;
      if (tree_.FirstChild(dst) != MountTree::NONE) return -ENOTEMPTY;
    }
    if (tree_.IsWithin(toDir, src)) return -EINVAL;
    const std::string_view leaf = LeafOf(to);
    std::string prefix;
    if (int err = NewEntryName(toDir, leaf, prefix)) return err;
    // Every entry below keeps its path below the folder.
    std::vector<Renamed> renames;
    const std::string fromSlash = from + "/";
    for (const NodeId file : tree_.FilesBelow(src)) {
      const std::string below = tree_.PathOf(file).substr(fromSlash.size());
      auto name = NameBelow(prefix, below);
      if (!name) {
        PrintError("cannot rename " + from + " to " + to + ": " + name.error());
        return name.kind() == ErrorKind::RefusedName ? -EINVAL : -ENAMETOOLONG;
      }
      const size_t index = tree_.Entry(file);
      renames.push_back({index, std::string(pack_->Entries().Name(index)), std::move(*name)});
    }
    if (int err = RefuseTakenNames(renames, prefix, to)) return err;
    // One locked write for the whole folder: a crash leaves every old name or every new one.
    std::vector<std::pair<size_t, std::string>> pairs;
    for (const Renamed& r : renames) pairs.emplace_back(r.index, r.newName);
    if (Status s = pack_->RenameEntries(std::move(pairs)); !s) {
      AfterWrite();
      Rebuild();
      return Failed("cannot rename " + from + " to " + to, s);
    }
    AfterWrite();
    for (std::string& p : pinned_)
      if (p == from || p.starts_with(fromSlash)) p = to + p.substr(from.size());
    if (dst != MountTree::NONE) tree_.Remove(dst);
    const NodeId newDir = tree_.Resolve(ParentOf(to));
    if (tree_.HasHiddenEntries() || newDir == MountTree::NONE)
      Rebuild();
    else
      tree_.Move(src, newDir, leaf);
    // Open files below follow: writers save under the new names.
    for (auto& [id, f] : files_) {
      if (!f->path.starts_with(fromSlash)) continue;
      const std::string below = f->path.substr(fromSlash.size());
      f->path = to + "/" + below;
      if (f->isNew) {
        if (auto name = NameBelow(prefix, below)) f->baseName = *name;
        continue;
      }
      for (const Renamed& r : renames)
        if (r.oldName == f->baseName) f->baseName = r.newName;
    }
    return 0;
  }

  // The entry name of the path `below` inside the folder whose entry name prefix is `prefix`.
  static Result<std::string> NameBelow(const std::string& prefix, std::string_view below) {
    std::string name = prefix;
    for (size_t start = 0; start <= below.size();) {
      size_t slash = below.find('/', start);
      if (slash == std::string::npos) slash = below.size();
      auto part = Utf8ToGbk(below.substr(start, slash - start));
      if (!part) return Error{part.error(), ErrorKind::RefusedName};
      name += '\\';
      name += *part;
      start = slash + 1;
    }
    if (name.size() > PACK_NAME_SIZE)
      return Error{"the entry name of " + std::string(below) + " would be longer than " +
                       std::to_string(PACK_NAME_SIZE) + " bytes",
                   ErrorKind::Other};
    return name;
  }

  std::unique_ptr<Pack> pack_;
  std::string packPath_;
  bool readOnly_;
  MountTree tree_;
  bool treeBehind_ = false;  // the tree is not built from pack_ yet (see Rebuild)
  ContentCache cache_;
  timespec time_{};
  struct stat seen_ {};  // the pack as the last check or write left it
  std::chrono::steady_clock::time_point lastCheck_{};
  uid_t uid_ = ::getuid();
  gid_t gid_ = ::getgid();
  std::unordered_map<uint64_t, std::unique_ptr<OpenFile>> files_;
  uint64_t nextId_ = 1;
  std::vector<std::string> pinned_;           // folders made by mkdir
  std::unordered_set<std::string> reported_;  // damaged entries already named
  std::mutex mutex_;                          // the request thread's and the watcher's
  KernelCache* kernel_ = nullptr;
  std::unordered_map<fuse_ino_t, Known> known_;
  std::unordered_map<std::string, fuse_ino_t> inoOf_;
  fuse_ino_t nextIno_ = FUSE_ROOT_ID + 1;
  std::vector<std::string> changing_;                           // see Changing
  std::vector<std::pair<fuse_ino_t, std::string>> laterNames_;  // drops told after the answer
  struct Ordered {
    off_t position;
    NodeId node;
    uint32_t seq;  // the node's, so that a node number given to another node meanwhile is seen
  };
  struct Order {
    NodeId dir = MountTree::NONE;
    uint64_t builds = 0;
    std::vector<Ordered> children;
  } order_;  // the children of the folder listed last, in listing order
};

MountedPack* g_fs = nullptr;
bool g_noOpendir = false;  // the kernel lists folders without opening them through us

// Serves one request under the mutex. `call` answers the request itself and returns 0, or
// returns an error number to answer with. A failure inside it (memory running out for a large
// file, or any other exception) fails that request alone: left to escape, it would end the
// mount, and every program with a file open in it would lose that file. The line is written
// with fixed buffers, since memory may be what ran out.
template <typename Call>
void Serve(fuse_req_t req, const char* doing, fuse_ino_t ino, const char* name,
           Call&& call) noexcept {
  MountedPack& fs = *g_fs;
  std::lock_guard<std::mutex> hold(fs.Mutex());
  struct After {
    MountedPack& fs;
    ~After() {
      try {
        fs.AfterRequest();
      } catch (...) {  // out of memory: those names stay with the kernel for their timeouts
      }
    }
  } after{fs};
  const char* reason = nullptr;
  int err = EIO;
  try {
    const int result = call(fs);
    if (result == 0) return;
    fs.AwaitKernel();
    fuse_reply_err(req, -result);
    return;
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
    err = ENOMEM;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "an unexpected failure";
  }
  const std::string* folder = fs.PathOfInode(ino);
  const char* path = folder ? folder->c_str() : "";
  std::fprintf(stderr, "zrk: cannot %s %s%s%s: %s; the mount goes on\n", doing, path,
               *path && name ? "/" : "", name ? name : "", reason);
  fuse_reply_err(req, err);
}

// The path of `name` in folder `parent`, or false when the folder is gone.
bool ChildPath(MountedPack& fs, fuse_ino_t parent, const char* name, std::string& path) {
  const std::string* dir = fs.PathOfInode(parent);
  if (!dir) return false;
  path = dir->empty() ? std::string(name) : *dir + "/" + name;
  return true;
}

// Answers a look-up (or a create, mkdir) with the new inode of `path`.
int ReplyEntry(MountedPack& fs, fuse_req_t req, const std::string& path,
               fuse_file_info* fi = nullptr) {
  fuse_entry_param e{};
  double keep = 0;
  if (int err = fs.Stat(path, &e.attr, &keep)) return err;
  e.ino = fs.Intern(path);
  e.attr.st_ino = e.ino;
  e.attr_timeout = keep;
  e.entry_timeout = S_ISDIR(e.attr.st_mode) ? FOLDER_NAME_SECONDS : BRIEF_SECONDS;
  fs.AwaitKernel();
  // A caller that gave up never got the inode: it will not forget it either.
  if (!fi) {
    if (fuse_reply_entry(req, &e) == -ENOENT) fs.Forget(e.ino, 1);
  } else if (fuse_reply_create(req, &e, fi) == -ENOENT) {
    fs.Abandon(fi);
    fs.Forget(e.ino, 1);
  }
  return 0;
}

int ReplyAttr(MountedPack& fs, fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const std::string* path = fs.PathOfInode(ino);
  if (!path && !fi) return -ENOENT;
  struct stat st {};
  double keep = 0;
  if (fi) {
    // An open file answers by its handle, whatever became of its name.
    if (int err = fs.Getattr(path ? path->c_str() : "", &st, fi)) return err;
  } else if (int err = fs.Stat(*path, &st, &keep)) {
    return err;
  }
  if (!fi) fs.Noted(ino);
  st.st_ino = ino;
  fs.AwaitKernel();
  fuse_reply_attr(req, &st, keep);
  return 0;
}

// Answers an unlink or an rmdir, whose name `remove` takes out of the pack.
int RemoveName(MountedPack& fs, fuse_req_t req, fuse_ino_t parent, const char* name,
               int (MountedPack::*remove)(const char*)) {
  std::string path;
  if (!ChildPath(fs, parent, name, path)) return -ENOENT;
  fs.Changing({path});
  if (int err = (fs.*remove)(path.c_str())) return err;
  fs.PathGone(path);
  fs.KeepFolder(ParentOf(path));
  fs.AwaitKernel();
  fuse_reply_err(req, 0);
  return 0;
}

// Answers a flush or an fsync: what was written to the file is saved.
void SaveFile(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Serve(req, "save", ino, nullptr, [&](MountedPack& fs) {
    if (int err = fs.Flush(fi)) {
      // The kernel still holds what was written: it must show the pack's content again.
      if (const std::string* path = fs.PathOfInode(ino)) fs.DropPath(*path);
      return err;
    }
    fuse_reply_err(req, 0);
    return 0;
  });
}

void Init(void*, fuse_conn_info* conn) {
  // O_TRUNC comes with the open, so that emptying a file and writing it is one save.
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  // Plain listings carry a name and a type per file, a third of what listings with every
  // file's attributes carry; a program that wants sizes asks for them.
  conn->want &= ~unsigned(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  // A folder's listing is kept by the kernel and checked against the folder's attributes,
  // which are asked for each time: opening a folder then needs no request at all.
  g_noOpendir = conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT;
}

fuse_lowlevel_ops MakeOperations() {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
    Serve(req, "look up", parent, name, [&](MountedPack& fs) {
      std::string path;
      if (!ChildPath(fs, parent, name, path)) return -ENOENT;
      return ReplyEntry(fs, req, path);
    });
  };
  ops.forget = [](fuse_req_t req, fuse_ino_t ino, uint64_t count) {
    {
      std::lock_guard<std::mutex> hold(g_fs->Mutex());
      g_fs->Forget(ino, count);
    }
    fuse_reply_none(req);
  };
  ops.forget_multi = [](fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    {
      std::lock_guard<std::mutex> hold(g_fs->Mutex());
      for (size_t k = 0; k < count; ++k) g_fs->Forget(forgets[k].ino, forgets[k].nlookup);
    }
    fuse_reply_none(req);
  };
  ops.getattr = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Serve(req, "look up", ino, nullptr,
          [&](MountedPack& fs) { return ReplyAttr(fs, req, ino, fi); });
  };
  ops.setattr = [](fuse_req_t req, fuse_ino_t ino, struct stat* attr, int set, fuse_file_info* fi) {
    Serve(req, "change", ino, nullptr, [&](MountedPack& fs) {
      // Entries have no owners or modes; times are the pack's own, and setting them is
      // accepted so that cp -p and archivers go on.
      if (set & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) return -EPERM;
      if (set & FUSE_SET_ATTR_SIZE) {
        const std::string* path = fs.PathOfInode(ino);
        if (!path && !fi) return -ENOENT;
        if (int err = fs.Truncate(path ? path->c_str() : "", attr->st_size, fi)) {
          if (path) fs.DropPath(*path);
          return err;
        }
      }
      return ReplyAttr(fs, req, ino, fi);
    });
  };
  ops.mknod = [](fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) {
    fuse_reply_err(req, EPERM);
  };
  ops.symlink = [](fuse_req_t req, const char*, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);
  };
  ops.link = [](fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);
  };
  ops.mkdir = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
    Serve(req, "make the folder", parent, name, [&](MountedPack& fs) {
      std::string path;
      if (!ChildPath(fs, parent, name, path)) return -ENOENT;
      if (int err = fs.Mkdir(path.c_str())) return err;
      return ReplyEntry(fs, req, path);
    });
  };
  ops.unlink = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
    Serve(req, "remove", parent, name,
          [&](MountedPack& fs) { return RemoveName(fs, req, parent, name, &MountedPack::Unlink); });
  };
  ops.rmdir = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
    Serve(req, "remove the folder", parent, name,
          [&](MountedPack& fs) { return RemoveName(fs, req, parent, name, &MountedPack::Rmdir); });
  };
  ops.rename = [](fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
                  const char* newName, unsigned int flags) {
    Serve(req, "rename", parent, name, [&](MountedPack& fs) {
      std::string from, to;
      if (!ChildPath(fs, parent, name, from) || !ChildPath(fs, newParent, newName, to))
        return -ENOENT;
      fs.Changing({from, to});
      if (int err = fs.Rename(from.c_str(), to.c_str(), flags)) return err;
      fs.PathMoved(from, to);
      fs.KeepFolder(ParentOf(from));
      fs.AwaitKernel();
      fuse_reply_err(req, 0);
      return 0;
    });
  };
  ops.open = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Serve(req, "open", ino, nullptr, [&](MountedPack& fs) {
      const std::string* path = fs.PathOfInode(ino);
      if (!path) return -ENOENT;
      if (int err = fs.Open(path->c_str(), fi)) return err;
      const bool current = fs.AwaitKernel();
      if ((fi->flags & O_ACCMODE) == O_RDONLY) {
        // The kernel's pages of the file are what the pack holds, since every change it does
        // not make itself is taken back from it; closing a file only read saves nothing.
        fi->keep_cache = current;
        fi->noflush = 1;
      }
      if (fuse_reply_open(req, fi) == -ENOENT) fs.Abandon(fi);  // the caller gave up
      return 0;
    });
  };
  ops.create = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* fi) {
    Serve(req, "make", parent, name, [&](MountedPack& fs) {
      std::string path;
      if (!ChildPath(fs, parent, name, path)) return -ENOENT;
      if (int err = fs.Create(path.c_str(), fi)) return err;
      int err = 0;
      try {
        err = ReplyEntry(fs, req, path, fi);
      } catch (...) {
        fs.Abandon(fi);  // never answered: no file is being made
        throw;
      }
      if (err) fs.Abandon(fi);
      return err;
    });
  };
  ops.read = [](fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
    Serve(req, "read", ino, nullptr, [&](MountedPack& fs) {
      const char* data = nullptr;
      size_t n = 0;
      if (int err = fs.ReadView(fi, size, offset, &data, &n)) return err;
      fuse_reply_buf(req, data, n);
      return 0;
    });
  };
  ops.write = [](fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t offset,
                 fuse_file_info* fi) {
    Serve(req, "write", ino, nullptr, [&](MountedPack& fs) {
      const int n = fs.Write(buf, size, offset, fi);
      if (n < 0) return n;
      fuse_reply_write(req, size_t(n));
      return 0;
    });
  };
  ops.flush = SaveFile;
  ops.fsync = [](fuse_req_t req, fuse_ino_t ino, int, fuse_file_info* fi) {
    SaveFile(req, ino, fi);
  };
  ops.release = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Serve(req, "close", ino, nullptr, [&](MountedPack& fs) {
      (void)fs.Release(fi);
      fuse_reply_err(req, 0);
      return 0;
    });
  };
  ops.opendir = [](fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    if (g_noOpendir) {
      fuse_reply_err(req, ENOSYS);  // the kernel opens folders by itself from now on
      return;
    }
    fi->cache_readdir = 1;
    fi->keep_cache = 1;
    fuse_reply_open(req, fi);
  };
  ops.readdir = [](fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    Serve(req, "list", ino, nullptr, [&](MountedPack& fs) {
      std::vector<char> out;
      if (int err = fs.Readdir(req, ino, size, offset, out)) return err;
      fs.AwaitKernel();
      fuse_reply_buf(req, out.data(), out.size());
      return 0;
    });
  };
  ops.statfs = [](fuse_req_t req, fuse_ino_t ino) {
    Serve(req, "measure the space of", ino, nullptr, [&](MountedPack& fs) {
      struct statvfs st {};
      if (int err = fs.Statfs(&st)) return err;
      fuse_reply_statfs(req, &st);
      return 0;
    });
  };
  return ops;
}

// True when the pack's real path lies inside the real path of `folder`, whatever links or
// ".." lead to either.
bool PackInsideFolder(const std::string& packPath, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path pack = std::filesystem::canonical(packPath, ec);
  if (ec) return false;  // opening it reports why
  const std::filesystem::path dir = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  auto p = pack.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p)
    if (p == pack.end() || *p != *d) return false;
  return true;
}

}  // namespace

int MountPack(const std::string& packArg, const std::string& folderArg,
              const MountOptions& options) {
  // The mount runs from "/" in the background: both paths are made absolute first.
  std::error_code ec;
  const std::string packPath = std::filesystem::absolute(packArg, ec).string();
  const std::string folder = std::filesystem::absolute(folderArg, ec).string();
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    PrintError("cannot mount on " + folderArg + ": " +
               (errno == ENOENT ? std::string("no such folder") : "not a folder"));
    return EXIT_FAILED;
  }
  // The mount's one thread looks at the pack before each answer: a pack inside the folder
  // would be looked up through the mount itself, and every access would wait forever.
  if (PackInsideFolder(packPath, folder)) {
    PrintError("cannot mount on " + folderArg + ": the pack " + packArg +
               " lies inside it; mount on a folder that does not hold the pack");
    return EXIT_FAILED;
  }
  auto opened = Pack::Open(packPath, OpenMode::ReadWrite);
  if (!opened) {
    PrintError(opened.error());
    return EXIT_FAILED;
  }
  MountOptions used = options;
  if ((*opened)->IsReadOnly() && !used.readOnly) {
    PrintError("note: " + packArg + " cannot be written here; it is mounted read-only");
    used.readOnly = true;
  }
  MountedPack fs(std::move(*opened), packPath, used);
  if (const size_t out = fs.LeftOut())
    PrintError(Count(out, "entry is", "entries are") +
               " not shown: a name that cannot be a path below the folder, or a path that a "
               "later entry takes ('zrk unpack " +
               packArg + " -o DIR' names each)");

  std::vector<std::string> args = {"zrk", "-o", "fsname=zrk,subtype=zrk"};
  if (used.readOnly) args.insert(args.end(), {"-o", "ro"});
  if (!used.fuseOptions.empty()) args.insert(args.end(), {"-o", used.fuseOptions});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  fuse_args fargs = FUSE_ARGS_INIT(int(argv.size()), argv.data());
  // fuse_session_new may copy the arguments to add its own; the copy is ours to free on every
  // way out.
  struct FreeArgs {
    fuse_args* args;
    ~FreeArgs() { fuse_opt_free_args(args); }
  } freeArgs{&fargs};
  const fuse_lowlevel_ops ops = MakeOperations();
  g_fs = &fs;
  fuse_session* session = fuse_session_new(&fargs, &ops, sizeof ops, nullptr);
  if (!session) {
    PrintError("cannot start FUSE with the options given");
    return EXIT_FAILED;
  }
  if (fuse_session_mount(session, folder.c_str()) != 0) {
    PrintError("cannot mount on " + folderArg +
               " (FUSE needs /dev/fuse, and fusermount3 from the fuse3 package)");
    fuse_session_destroy(session);
    return EXIT_FAILED;
  }
  auto giveUp = [&](const std::string& why) {
    PrintError(why);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return EXIT_FAILED;
  };
  if (!options.foreground) {
    // The folder is ready: the command returns, and the mount goes on in the background.
    // Standard error stays, so that failed saves are still reported.
    int ready[2];
    if (::pipe(ready) != 0)
      return giveUp(std::string("cannot go to the background: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) return giveUp(std::string("cannot go to the background: ") + std::strerror(errno));
    if (pid > 0) {
      ::close(ready[1]);
      char byte = 0;
      const bool ok = ::read(ready[0], &byte, 1) == 1;
      ::_exit(ok ? 0 : EXIT_FAILED);
    }
    ::close(ready[0]);
    ::setsid();
    (void)!::chdir("/");
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      if (null > 2) ::close(null);
    }
    (void)!::write(ready[1], "1", 1);
    ::close(ready[1]);
  }
  // Threads start after the fork, which keeps only the thread that calls it.
  // Left to the process's end when its thread cannot be stopped (KernelCache::Stop).
  auto* kernel = new KernelCache;
  kernel->Start(session);
  fs.UseKernelCache(kernel);
  PackWatcher watcher;
  if (!watcher.Start(packPath, [&fs] {
        std::lock_guard<std::mutex> hold(fs.Mutex());
        // A failure here (memory running out for a pack that grew) would end the process, and
        // every program with a file open in the folder would lose that file: the next request
        // checks the pack again instead. Written with fixed buffers, as in Serve.
        try {
          fs.Recheck();
        } catch (const std::bad_alloc&) {
          std::fputs("zrk: cannot read the changed pack: out of memory; the mount goes on\n",
                     stderr);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "zrk: cannot read the changed pack: %s; the mount goes on\n",
                       e.what());
        } catch (...) {
          std::fputs("zrk: cannot read the changed pack; the mount goes on\n", stderr);
        }
      }))
    PrintError("note: changes that other programs make to " + packArg +
               " show when a folder is next looked at, not at once");
  fuse_set_signal_handlers(session);
  const int loop = fuse_session_loop(session);
  fuse_remove_signal_handlers(session);
  watcher.Stop();
  {
    std::lock_guard<std::mutex> hold(fs.Mutex());
    fs.UseKernelCache(nullptr);
  }
  // Requests still waiting in the kernel are served while the notifier ends: a drop it is in
  // may wait for one of them. The loop ended by a signal has marked the session as ended,
  // which would make it read requests only to drop them unanswered.
  fuse_session_reset(session);
  fuse_buf request{};
  const bool stopped = kernel->Stop([&] {
    pollfd device = {fuse_session_fd(session), POLLIN, 0};
    if (::poll(&device, 1, 20) != 1 || !(device.revents & POLLIN)) return;
    if (fuse_session_receive_buf(session, &request) > 0)
      fuse_session_process_buf(session, &request);
  });
  std::free(request.mem);
  if (stopped) delete kernel;
  fuse_session_unmount(session);
  // Nothing reaches the folder now: files that programs still held open are saved, or named.
  const bool saved = fs.SaveOpenFiles();
  if (stopped) fuse_session_destroy(session);  // else the thread left behind may still use it
  g_fs = nullptr;
  // A loop ended by Ctrl+C or a termination signal reports the signal: that is a normal end.
  const bool ended = loop == 0 || loop == SIGINT || loop == SIGTERM || loop == SIGHUP;
  return ended && saved ? 0 : EXIT_FAILED;
}

int UnmountFolder(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    PrintError(std::string("cannot run fusermount3: ") + std::strerror(errno));
    return EXIT_FAILED;
  }
  if (pid == 0) {
    ::execlp("fusermount3", "fusermount3", "-u", "--", folder.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "zrk: cannot run fusermount3 (from the fuse3 package): %s\n",
                 std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EXIT_FAILED;
}

}  // namespace zrk::cli
