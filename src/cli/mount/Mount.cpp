// The pack as a folder, over libfuse's high-level API. One thread serves every request, so
// that the pack's table is only ever used by one thread: reads never meet a write half-way.
//
// Reading unpacks an entry when its file is opened; a bounded cache keeps recent ones.
// Writing collects a file's new content in memory, apart from the pack, and commits it when
// the file is closed (flush, whose failure close() reports), through the same locked,
// crash-safe writes as `zrk replace` and `zrk add`. Until then the pack is untouched.
#define FUSE_USE_VERSION 31
#include "cli/mount/Mount.h"

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <list>
#include <memory>
#include <new>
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

  // The path of an open file, for messages about calls that come by handle alone; never
  // allocates, so that it serves when memory ran out.
  const char* PathOfHandle(const char* given, const fuse_file_info* fi) const noexcept {
    if (given && *given) return given;
    if (!fi) return "";
    const auto open = files_.find(fi->fh);
    return open == files_.end() ? "" : open->second->path.c_str();
  }

  int Getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (auto open = fi ? files_.find(fi->fh) : files_.end(); open != files_.end()) {
      const OpenFile& f = *open->second;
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

  // Folders are listed by the path they were opened with: calls on open handles come
  // without a path.
  int Opendir(const char* path, fuse_file_info* fi) {
    const uint64_t id = nextId_++;
    folders_.emplace(id, Below(path));
    fi->fh = id;
    return 0;
  }
  int Releasedir(fuse_file_info* fi) {
    folders_.erase(fi->fh);
    return 0;
  }

  int Readdir(void* buf, fuse_fill_dir_t filler, fuse_file_info* fi) {
    Refresh();
    auto opened = folders_.find(fi->fh);
    if (opened == folders_.end()) return -EBADF;
    const std::string& p = opened->second;
    const NodeId dir = tree_.Resolve(p);
    if (dir == MountTree::NONE) return -ENOENT;
    if (!tree_.IsFolder(dir)) return -ENOTDIR;
    filler(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    filler(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    struct stat st;
    std::string name;
    for (NodeId c = tree_.FirstChild(dir); c != MountTree::NONE; c = tree_.NextSibling(c)) {
      FillNode(c, &st);
      name.assign(tree_.Name(c));
      if (filler(buf, name.c_str(), &st, 0, fuse_fill_dir_flags(0))) return 0;
    }
    // Files made but not yet closed for the first time are not entries yet.
    std::unordered_set<std::string> listed;
    for (const auto& [id, f] : files_) {
      if (!f->isNew || f->gone || ParentOf(f->path) != p) continue;
      if (!listed.insert(f->path).second) continue;
      FillFile(&st, f->buffer.size());
      name.assign(LeafOf(f->path));
      if (filler(buf, name.c_str(), &st, 0, fuse_fill_dir_flags(0))) return 0;
    }
    return 0;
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

  int Read(char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    OpenFile& f = *files_.at(fi->fh);
    if (f.error == ESTALE) LoadAgain(f);
    if (f.error) return -f.error;
    const Bytes* data = f.writable ? &f.buffer : f.content.get();
    if (!data || offset < 0 || uint64_t(offset) >= data->size()) return 0;
    const size_t n = std::min(size, data->size() - size_t(offset));
    std::memcpy(buf, data->data() + offset, n);
    return int(n);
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
    if (it->second->dirty) (void)Save(*it->second);
    files_.erase(it);
    return 0;
  }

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
    for (auto& [id, f] : files_)
      if (f->path == p && f->writable) f->gone = true;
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
  void Refresh(bool full = false) {
    const auto now = std::chrono::steady_clock::now();
    if (!full && now - lastCheck_ < std::chrono::milliseconds(20)) {
      struct stat st;
      if (::stat(packPath_.c_str(), &st) == 0 && SameFile(st)) return;
    }
    const Status s = pack_->CheckUnchanged();
    lastCheck_ = now;
    if (s.ok() || s.kind() != ErrorKind::Changed) {
      if (s.ok()) ReadTimes();
      return;
    }
    auto fresh = Pack::Open(packPath_, OpenMode::ReadWrite);
    if (!fresh) {
      PrintError("cannot read " + packPath_ + " again: " + fresh.error());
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

  // Builds the tree anew, keeping the folders made by mkdir that are still empty.
  void Rebuild() {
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
    for (auto& [id, f] : files_) {
      if (f->path == to && f->writable) f->gone = true;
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
  ContentCache cache_;
  timespec time_{};
  struct stat seen_ {};  // the pack as the last check or write left it
  std::chrono::steady_clock::time_point lastCheck_{};
  uid_t uid_ = ::getuid();
  gid_t gid_ = ::getgid();
  std::unordered_map<uint64_t, std::unique_ptr<OpenFile>> files_;
  std::unordered_map<uint64_t, std::string> folders_;  // open folders and their paths
  uint64_t nextId_ = 1;
  std::vector<std::string> pinned_;           // folders made by mkdir
  std::unordered_set<std::string> reported_;  // damaged entries already named
};

MountedPack& Fs() { return *static_cast<MountedPack*>(fuse_get_context()->private_data); }

void* Init(fuse_conn_info* conn, fuse_config* cfg) {
  // O_TRUNC comes with the open, so that emptying a file and writing it is one save.
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  // Plain listings carry a name and a type per file, a third of what listings with every
  // file's attributes carry: find over 200,000 entries takes a fraction of the time, and a
  // program that wants sizes asks for them (sizes are never kept by the kernel anyway).
  conn->want &= ~unsigned(FUSE_CAP_READDIRPLUS);
  // Removal goes to the file system at once (no hidden renames), and calls on open files
  // come by their handle, whatever became of the name.
  cfg->hard_remove = 1;
  cfg->nullpath_ok = 1;
  // Names stay valid for a second; sizes and times are asked for each time, so that another
  // program's change shows at the next look-up.
  cfg->entry_timeout = 1;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

// Runs one request. A failure inside it (memory running out for a large file, or any other
// exception) fails that request alone with an error number: left to escape, it would end the
// mount, and every program with a file open in it would lose that file. The line is written
// with fixed buffers, since memory may be what ran out.
template <typename Call>
int Guarded(const char* doing, const char* path, Call&& call) noexcept {
  const char* reason = nullptr;
  int err = EIO;
  try {
    return call();
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
    err = ENOMEM;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "an unexpected failure";
  }
  std::fprintf(stderr, "zrk: cannot %s%s%s: %s; the mount goes on\n", doing,
               path && *path ? " " : "", path && *path ? path + (*path == '/') : "", reason);
  return -err;
}

fuse_operations MakeOperations() {
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = [](const char* p, struct stat* st, fuse_file_info* fi) {
    return Guarded("look up", p, [&] { return Fs().Getattr(p, st, fi); });
  };
  ops.opendir = [](const char* p, fuse_file_info* fi) {
    return Guarded("open the folder", p, [&] { return Fs().Opendir(p, fi); });
  };
  ops.releasedir = [](const char* p, fuse_file_info* fi) {
    return Guarded("close the folder", p, [&] { return Fs().Releasedir(fi); });
  };
  ops.readdir = [](const char* p, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info* fi,
                   fuse_readdir_flags) {
    return Guarded("list", p, [&] { return Fs().Readdir(buf, filler, fi); });
  };
  ops.open = [](const char* p, fuse_file_info* fi) {
    return Guarded("open", p, [&] { return Fs().Open(p, fi); });
  };
  ops.create = [](const char* p, mode_t, fuse_file_info* fi) {
    return Guarded("make", p, [&] { return Fs().Create(p, fi); });
  };
  ops.read = [](const char* p, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    return Guarded("read", Fs().PathOfHandle(p, fi), [&] { return Fs().Read(buf, size, off, fi); });
  };
  ops.write = [](const char* p, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    return Guarded("write", Fs().PathOfHandle(p, fi),
                   [&] { return Fs().Write(buf, size, off, fi); });
  };
  ops.truncate = [](const char* p, off_t size, fuse_file_info* fi) {
    return Guarded("change the size of", p, [&] { return Fs().Truncate(p, size, fi); });
  };
  ops.flush = [](const char* p, fuse_file_info* fi) {
    return Guarded("save", Fs().PathOfHandle(p, fi), [&] { return Fs().Flush(fi); });
  };
  ops.fsync = [](const char* p, int, fuse_file_info* fi) {
    return Guarded("save", Fs().PathOfHandle(p, fi), [&] { return Fs().Flush(fi); });
  };
  ops.release = [](const char* p, fuse_file_info* fi) {
    return Guarded("close", Fs().PathOfHandle(p, fi), [&] { return Fs().Release(fi); });
  };
  ops.unlink = [](const char* p) { return Guarded("remove", p, [&] { return Fs().Unlink(p); }); };
  ops.mkdir = [](const char* p, mode_t) {
    return Guarded("make the folder", p, [&] { return Fs().Mkdir(p); });
  };
  ops.rmdir = [](const char* p) {
    return Guarded("remove the folder", p, [&] { return Fs().Rmdir(p); });
  };
  ops.rename = [](const char* from, const char* to, unsigned int flags) {
    return Guarded("rename", from, [&] { return Fs().Rename(from, to, flags); });
  };
  ops.statfs = [](const char* p, struct statvfs* st) {
    return Guarded("measure the space of", p, [&] { return Fs().Statfs(st); });
  };
  // Entries have no owners, modes or links; times are the pack's own.
  ops.chmod = [](const char*, mode_t, fuse_file_info*) { return -EPERM; };
  ops.chown = [](const char*, uid_t, gid_t, fuse_file_info*) { return -EPERM; };
  ops.link = [](const char*, const char*) { return -EPERM; };
  ops.symlink = [](const char*, const char*) { return -EPERM; };
  ops.mknod = [](const char*, mode_t, dev_t) { return -EPERM; };
  ops.utimens = [](const char*, const timespec*, fuse_file_info*) { return 0; };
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
  // fuse_new may copy the arguments to add its own; the copy is ours to free on every way out.
  struct FreeArgs {
    fuse_args* args;
    ~FreeArgs() { fuse_opt_free_args(args); }
  } freeArgs{&fargs};
  const fuse_operations ops = MakeOperations();
  fuse* f = fuse_new(&fargs, &ops, sizeof ops, &fs);
  if (!f) {
    PrintError("cannot start FUSE with the options given");
    return EXIT_FAILED;
  }
  if (fuse_mount(f, folder.c_str()) != 0) {
    PrintError("cannot mount on " + folderArg +
               " (FUSE needs /dev/fuse, and fusermount3 from the fuse3 package)");
    fuse_destroy(f);
    return EXIT_FAILED;
  }
  if (!options.foreground) {
    // The folder is ready: the command returns, and the mount goes on in the background.
    // Standard error stays, so that failed saves are still reported.
    int ready[2];
    if (::pipe(ready) != 0) {
      PrintError(std::string("cannot go to the background: ") + std::strerror(errno));
      fuse_unmount(f);
      fuse_destroy(f);
      return EXIT_FAILED;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      PrintError(std::string("cannot go to the background: ") + std::strerror(errno));
      fuse_unmount(f);
      fuse_destroy(f);
      return EXIT_FAILED;
    }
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
  fuse_session* session = fuse_get_session(f);
  fuse_set_signal_handlers(session);
  const int loop = fuse_loop(f);
  fuse_remove_signal_handlers(session);
  fuse_unmount(f);
  // Nothing reaches the folder now: files that programs still held open are saved, or named.
  const bool saved = fs.SaveOpenFiles();
  fuse_destroy(f);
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
