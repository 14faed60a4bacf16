// Open handles, their content, and when and how it is committed to the pack.
#include "mount/PackFs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

#include "core/names/CaseTwins.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FileIo.h"

namespace zrk::mount {

std::string_view ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view LeafOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

PackFs::PackFs(std::unique_ptr<Pack> pack, std::string packPath, Options options)
    : pack_(std::move(pack)),
      packPath_(std::move(packPath)),
      readOnly_(options.readOnly),
      report_(std::move(options.report)),
      clock_(options.clock ? std::move(options.clock) : Clock(std::chrono::steady_clock::now)),
      cache_(options.cacheBytes),
      wallClock_(std::move(options.wallClock)),
      scratchLimit_(options.scratchBytes),
      keepHidden_(options.keepHidden) {
  tree_.Build(pack_->Entries());
  ReadTimes();
  time_.tv_sec = time_t(seen_.mtimeSec);
  time_.tv_nsec = long(seen_.mtimeNsec);
  latest_ = time_;
}

PackFs::~PackFs() = default;

int PackFs::ErrnoOf(ErrorKind kind) {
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

bool PackFs::SameNumbers(const PackEntry& a, const PackEntry& b) {
  return a.bodyOffset == b.bodyOffset && a.storedSize == b.storedSize &&
         a.unpackedSize == b.unpackedSize;
}

void PackFs::Report(const std::string& message) const {
  if (report_)
    report_(message);
  else
    std::fprintf(stderr, "zrk: %s\n", message.c_str());
}

int PackFs::Getattr(const std::string& asked, Attr& attr, uint64_t handle) {
  if (auto open = handle ? files_.find(handle) : files_.end(); open != files_.end()) {
    OpenFile& f = *open->second;
    if (f.scratch) {
      FillFile(attr, f.scratch->content.size(), f.scratch->time);
      attr.scratch = true;
      attr.mode = f.scratch->mode;
      return 0;
    }
    if (f.error == ESTALE) LoadAgain(f);
    // A damaged entry keeps its declared size, so that reads reach it and fail.
    FillFile(attr,
             f.writable  ? f.buffer.size()
             : f.content ? f.content->size()
                         : size_t(std::max(f.base.unpackedSize, 0)),
             f.isNew ? (f.timeSet ? f.time : latest_) : TimeOf(f.baseName));
    return 0;
  }
  Refresh();
  const std::string path = Canonical(asked);
  const NodeId node = tree_.Resolve(path);
  if (node != MountTree::NONE) {
    FillNode(node, attr);
    if (!tree_.IsFolder(node))
      if (const OpenFile* w = Writer(path)) attr.size = w->buffer.size();
    attr.changing = !attr.folder && (Writer(path) || PendingNew(path));
    return 0;
  }
  if (const OpenFile* w = PendingNew(path)) {
    FillFile(attr, w->buffer.size(), w->timeSet ? w->time : latest_);
    attr.changing = true;
    return 0;
  }
  if (const ScratchFile* s = ScratchAt(path)) {
    FillFile(attr, s->content.size(), s->time);
    attr.scratch = true;
    attr.mode = s->mode;
    return 0;
  }
  return -ENOENT;
}

int PackFs::Open(const std::string& asked, OpenFlags flags, uint64_t& handle) {
  if (flags.write && readOnly_) return -EROFS;
  const std::string path = Canonical(asked);
  // Another program may change the pack between the look-up and the read of the body: the
  // read then finds the table stale, and the open starts again on the pack read anew.
  for (int attempt = 0;; ++attempt) {
    bool stale = false;
    Refresh(flags.write || attempt > 0);
    const int result = OpenOnce(path, flags, handle, attempt < 2 ? &stale : nullptr);
    if (!stale) return result;
  }
}

// One try of Open. With `stale` given, a table found stale sets it and opens nothing.
int PackFs::OpenOnce(const std::string& path, OpenFlags flags, uint64_t& handle, bool* stale) {
  auto f = std::make_unique<OpenFile>();
  f->path = path;
  f->writable = flags.write;
  f->owner = flags.owner;
  const NodeId node = tree_.Resolve(f->path);
  if (node == MountTree::NONE) {
    if (auto s = scratch_.find(f->path); s != scratch_.end()) {
      f->scratch = s->second;
      if (flags.write && flags.truncate) (void)ResizeScratch(*f->scratch, 0);
      handle = Keep(std::move(f));
      return 0;
    }
    // A second open of a file that is still being made.
    const OpenFile* made = PendingNew(f->path);
    if (!made) return -ENOENT;
    f->isNew = true;
    f->baseName = made->baseName;
    if (flags.write) {
      if (!flags.truncate) f->buffer = made->buffer;
      f->dirty = true;
    } else {
      f->content = std::make_shared<const Bytes>(made->buffer);
    }
    handle = Keep(std::move(f));
    return 0;
  }
  if (tree_.IsFolder(node)) return -EISDIR;
  const size_t index = tree_.Entry(node);
  f->base = pack_->Entries().At(index);
  f->baseName = std::string(pack_->Entries().Name(index));
  // Known again by its stored bytes should another program move them (compact does).
  if (flags.write) {
    bool changed = false;
    f->baseHash = StoredHash(index, changed);
    if (changed && stale) {
      *stale = true;
      return -ESTALE;
    }
    // Other programs kept changing the pack (compact after compact): the entry is taken as
    // the pack holds it under its lock.
    if (changed) BaseUnderLock(*f);
  }
  if (flags.write && flags.truncate) {
    f->dirty = true;  // emptied by the open itself: a close without a write saves that
    handle = Keep(std::move(f));
    return 0;
  }
  auto content = Load(index, f->path);
  if (!content && content.error == ESTALE && stale) {
    *stale = true;
    return -ESTALE;
  }
  if (!content) {
    if (flags.write) return -content.error;
    f->error = content.error;
  } else if (flags.write) {
    f->buffer = *content.bytes;
  } else {
    f->content = std::move(content.bytes);
  }
  handle = Keep(std::move(f));
  return 0;
}

int PackFs::Create(const std::string& asked, uint64_t& handle, uint64_t owner) {
  if (readOnly_) return -EROFS;
  Refresh(true);
  auto f = std::make_unique<OpenFile>();
  f->path = Canonical(asked);
  f->owner = owner;
  // A name taken in another letter case is that file, as on the game's Windows.
  if (const NodeId there = tree_.Resolve(f->path);
      there != MountTree::NONE || PendingNew(f->path) || scratch_.count(f->path)) {
    if (there != MountTree::NONE && tree_.IsFolder(there)) return -EISDIR;
    return Open(f->path, {.write = true, .truncate = true, .owner = owner}, handle);
  }
  const NodeId dir = tree_.Resolve(ParentOf(f->path));
  if (dir == MountTree::NONE) return -ENOENT;
  if (!tree_.IsFolder(dir)) return -ENOTDIR;
  if (IsScratchPath(f->path) || IsScratchName(LeafOf(asked), keepHidden_)) {
    f->scratch = std::make_shared<ScratchFile>();
    f->scratch->time = Now();
    f->writable = true;
    scratch_.emplace(f->path, f->scratch);
    handle = Keep(std::move(f));
    return 0;
  }
  if (int err = NewEntryName(dir, LeafOf(f->path), f->baseName)) return err;
  if (int err = RefuseTakenName(f->baseName, f->path)) return err;
  f->writable = true;
  f->isNew = true;
  f->dirty = true;  // an empty new file is saved as an empty entry
  handle = Keep(std::move(f));
  return 0;
}

int PackFs::Read(uint64_t handle, size_t size, int64_t offset, std::string_view& out) {
  out = {};
  OpenFile& f = *files_.at(handle);
  if (f.error == ESTALE) LoadAgain(f);
  if (f.error) return -f.error;
  const Bytes* bytes = f.scratch ? &f.scratch->content : f.writable ? &f.buffer : f.content.get();
  if (!bytes || offset < 0 || uint64_t(offset) >= bytes->size()) return 0;
  out = std::string_view(reinterpret_cast<const char*>(bytes->data()) + offset,
                         std::min(size, bytes->size() - size_t(offset)));
  return 0;
}

int PackFs::Write(uint64_t handle, const char* data, size_t size, int64_t offset) {
  OpenFile& f = *files_.at(handle);
  if (!f.writable) return -EBADF;
  if (offset < 0 || uint64_t(offset) + size > uint64_t(MAX_ENTRY_BYTES)) return -EFBIG;
  const size_t end = size_t(offset) + size;
  if (f.scratch) {
    ScratchFile& s = *f.scratch;
    if (s.content.size() < end)
      if (int err = ResizeScratch(s, end)) return err;
    std::memcpy(s.content.data() + offset, data, size);
    s.time = Now();
    return int(size);
  }
  try {
    if (f.buffer.size() < end) f.buffer.resize(end);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  std::memcpy(f.buffer.data() + offset, data, size);
  f.dirty = true;
  return int(size);
}

int PackFs::Truncate(const std::string& asked, int64_t size, uint64_t handle) {
  if (readOnly_) return -EROFS;
  if (size < 0 || size > MAX_ENTRY_BYTES) return -EFBIG;
  OpenFile* target = handle ? files_.at(handle).get() : nullptr;
  if (target && !target->writable) return -EBADF;
  if (target && target->scratch) return ResizeScratch(*target->scratch, size_t(size));
  if (!target) {
    Refresh(true);
    const std::string canonical = Canonical(asked);
    const std::string& path = canonical;
    if (ScratchFile* s = ScratchAt(path)) return ResizeScratch(*s, size_t(size));
    target = PendingNew(path);
    if (!target) {
      // Truncating a closed file is a save of its own.
      const NodeId node = tree_.Resolve(path);
      if (node == MountTree::NONE) return -ENOENT;
      if (tree_.IsFolder(node)) return -EISDIR;
      OpenFile f;
      f.path = path;
      f.writable = true;
      const size_t index = tree_.Entry(node);
      f.base = pack_->Entries().At(index);
      f.baseName = std::string(pack_->Entries().Name(index));
      if (size > 0) {
        auto content = Load(index, path);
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

int PackFs::Flush(uint64_t handle, uint64_t owner, bool killed) {
  OpenFile& f = *files_.at(handle);
  // A child closing the copy it inherited mid-write would save half a file.
  if (f.owner != 0 && owner != 0 && owner != f.owner) return 0;
  if (killed && f.dirty && !f.scratch) {
    Report("not saved: " + f.path +
           " (the program writing it was killed before it closed it; the pack keeps the file as "
           "it was)");
    f.dirty = false;
    if (f.isNew) f.gone = true;
    return 0;
  }
  return f.dirty ? Save(f) : 0;
}

int PackFs::Release(uint64_t handle) {
  auto it = files_.find(handle);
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

int PackFs::Statfs(Space& space) const {
  const std::filesystem::path dir = std::filesystem::path(packPath_).parent_path();
  if (const int error = SpaceOfDisk(dir.string(), space)) return -error;
  space.nameMax = 255;
  return 0;
}

bool PackFs::SaveOpenFiles() {
  std::vector<OpenFile*> left;
  for (auto& [id, f] : files_)
    if (f->writable && f->dirty && !f->gone) left.push_back(f.get());
  std::sort(left.begin(), left.end(),
            [](const OpenFile* a, const OpenFile* b) { return a->path < b->path; });
  size_t lost = 0;
  std::vector<std::string> scratchPaths;
  for (const auto& [path, file] : scratch_) scratchPaths.push_back(path);
  std::sort(scratchPaths.begin(), scratchPaths.end());
  for (const std::string& path : scratchPaths)
    Report("not stored: " + path +
           " is a scratch file, kept in memory only (rename it to an ordinary name to store it)");
  for (OpenFile* f : left) {
    int err = 0;
    try {
      err = Save(*f);
    } catch (const std::exception& e) {
      Report("cannot save " + f->path + ": " + e.what());
      err = -EIO;
    }
    if (err == 0) {
      Report("note: " + f->path +
             " was still open when the folder was unmounted; what was written to it is saved");
    } else {
      Report("not saved: " + f->path +
             " was still open when the folder was unmounted, and what was written to it is lost "
             "(" +
             std::strerror(-err) + ")");
      ++lost;
    }
  }
  if (lost) Report(std::to_string(lost) + (lost == 1 ? " file was" : " files were") + " not saved");
  files_.clear();
  return lost == 0;
}

int PackFs::SetTime(const std::string& asked, const timespec* time, uint64_t handle) {
  if (readOnly_) return -EROFS;
  const timespec t = time ? *time : Now();
  OpenFile* open = handle ? files_.at(handle).get() : nullptr;
  if (open && open->scratch) {
    open->scratch->time = t;
    return 0;
  }
  if (open) {
    // What is still to be saved takes the time with it (cp -p sets it before the close).
    open->time = t;
    open->timeSet = open->isNew || open->dirty;
    if (!open->isNew && !open->gone) Stamp(open->baseName, t);
    return 0;
  }
  Refresh();
  const std::string path = Canonical(asked);
  if (ScratchFile* s = ScratchAt(path)) {
    s->time = t;
    return 0;
  }
  const NodeId node = tree_.Resolve(path);
  bool pending = false;
  for (auto& [id, f] : files_)
    if (!f->gone && !f->scratch && f->path == path && (f->isNew || f->dirty)) {
      f->time = t;
      pending = f->timeSet = true;
    }
  if (node == MountTree::NONE) return pending ? 0 : -ENOENT;
  // A folder's time is the last change the mount knows of below it; setting it is accepted,
  // as archivers and cp -p set every folder's time, and changes nothing.
  if (tree_.IsFolder(node)) return 0;
  Stamp(pack_->Entries().Name(tree_.Entry(node)), t);
  return 0;
}

int PackFs::SetScratchMode(const std::string& asked, unsigned mode, uint64_t handle) {
  OpenFile* open = handle ? files_.at(handle).get() : nullptr;
  ScratchFile* s = open ? open->scratch.get() : ScratchAt(Canonical(asked));
  if (!s) return -EPERM;
  s->mode = mode & 0777;
  return 0;
}

bool IsScratchName(std::string_view leaf, bool keepHidden) {
  auto allOf = [](std::string_view s, auto&& pred) {
    for (const char c : s)
      if (!pred(c)) return false;
    return true;
  };
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (leaf.empty()) return false;
  if (leaf[0] == '.') return !keepHidden;
  if (leaf.back() == '~' || leaf == "4913") return true;
  if (leaf.size() >= 3 && leaf.front() == '#' && leaf.back() == '#') return true;
  if (leaf.size() == 9 && leaf.starts_with("sed") && allOf(leaf.substr(3), alnum)) return true;
  if (leaf.size() == 11 && leaf.starts_with("tmp") &&
      allOf(leaf.substr(3), [&](char c) { return c == '_' || alnum(c); }))
    return true;
  // perl -i's, as typed (stored lower-cased, it would be an ordinary name).
  if (leaf.size() == 8 && leaf.starts_with("XX") && allOf(leaf.substr(2), alnum)) return true;
  return false;
}

// A path made anew that lives in memory: a scratch name, or anything inside a folder whose
// name starts with '.'.
bool PackFs::IsScratchPath(std::string_view path) const {
  if (IsScratchName(LeafOf(path), keepHidden_)) return true;
  if (keepHidden_) return false;
  for (size_t start = 0; start < path.size();) {
    if (path[start] == '.') return true;
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

PackFs::ScratchFile* PackFs::ScratchAt(const std::string& path) {
  const auto at = scratch_.find(path);
  return at == scratch_.end() ? nullptr : at->second.get();
}

int PackFs::ResizeScratch(ScratchFile& s, size_t size) {
  const size_t old = s.content.size();
  // Only files that still have a name count: an unlinked one goes with its last handle.
  const bool named = s.named;
  if (named && size > old && scratchUsed_ + (size - old) > scratchLimit_) {
    Report("no room for scratch files: they hold " + std::to_string(scratchUsed_) +
           " bytes of the " + std::to_string(scratchLimit_) + " that -o scratch=SIZE allows");
    return -ENOSPC;
  }
  try {
    s.content.resize(size);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  if (named) scratchUsed_ = scratchUsed_ + size - old;
  s.time = Now();
  return 0;
}

uint64_t PackFs::Keep(std::unique_ptr<OpenFile> f) {
  const uint64_t id = nextId_++;
  files_.emplace(id, std::move(f));
  return id;
}

// The writer of a file with content not yet saved, if any.
PackFs::OpenFile* PackFs::Writer(const std::string& path) {
  for (auto& [id, f] : files_)
    if (f->writable && f->dirty && !f->gone && f->path == path) return f.get();
  return nullptr;
}

// A file made through the mount whose first save is still to come.
PackFs::OpenFile* PackFs::PendingNew(const std::string& path) {
  for (auto& [id, f] : files_)
    if (f->isNew && !f->gone && f->path == path) return f.get();
  return nullptr;
}

void PackFs::FillFile(Attr& attr, size_t size, timespec time) const {
  attr = {};
  attr.writable = !readOnly_;
  attr.size = attr.allocated = size;
  attr.time = time;
}

void PackFs::FillNode(NodeId node, Attr& attr) const {
  if (tree_.IsFolder(node)) {
    FillFile(attr, 0, latest_);
    attr.folder = true;
    return;
  }
  const size_t index = tree_.Entry(node);
  const int32_t size = pack_->Entries().At(index).unpackedSize;
  FillFile(attr, size_t(std::max(size, 0)), TimeOf(pack_->Entries().Name(index)));
}

int PackFs::Failed(const std::string& what, const Status& s) {
  Report(what + ": " + s.error());
  return -ErrnoOf(s.kind());
}

PackFs::Loaded PackFs::Load(size_t index, const std::string& path) {
  const PackEntry& e = pack_->Entries().At(index);
  if (auto hit = cache_.Get(e)) return Loaded{std::move(hit)};
  // No other program may move a body while it is read.
  auto lock = pack_->LockBodiesForReading();
  if (!lock) {
    Report("cannot read " + path + ": " + lock.error());
    return Loaded{nullptr, ErrnoOf(lock.kind())};
  }
  auto content = pack_->ReadContent(index);
  if (!content) {
    // Named once; each read of it fails the same way, never with wrong bytes.
    if (reported_.insert(path).second)
      Report(path + ": " + content.error() + "; it reads as an I/O error");
    return Loaded{nullptr, EIO};
  }
  auto bytes = std::make_shared<const Bytes>(std::move(*content));
  cache_.Put(e, bytes);
  return Loaded{std::move(bytes)};
}

// Commits a file's content as one replace or one add. A failed save leaves the content
// unsaved: each later close of the file tries again and fails the same way (the reason is
// printed once), until the file's last handle goes.
int PackFs::Save(OpenFile& f) {
  if (f.gone || f.scratch) {
    f.dirty = false;
    return 0;
  }
  // Another program may write between the check of the table and the write's own lock: the
  // write then finds the table stale and changes nothing, and the save starts again on the
  // pack read anew. Only a change to this file itself fails it. Programs that write one
  // after another (compact after compact) could keep that up: the last try holds the pack's
  // lock from the read of its table to the write.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool again = false;
    const int result = SaveOnce(f, again);
    if (!again) return result;
  }
  // Even the lock may be taken on a file that a compaction has just put another in the place
  // of; the next try takes the new one's.
  for (int attempt = 0;; ++attempt) {
    bool again = false;
    const int result = SaveLocked(f, again);
    if (!again || attempt == 20) return result;
  }
}

void PackFs::BaseUnderLock(OpenFile& f) {
  auto locked = Pack::Open(packPath_, OpenMode::Exclusive);
  if (!locked) return;  // the save finds the entry moved and says so
  const EntryTable& table = (*locked)->Entries();
  for (size_t i = 1; i <= table.Size(); ++i)
    if (table.Name(i) == f.baseName) {
      f.base = table.At(i);
      f.baseHash = HashOf((*locked)->ReadStoredBody(i));
      return;
    }
}

int PackFs::SaveLocked(OpenFile& f, bool& again) {
  auto fail = [&](int err, const std::string& why) {
    if (why != f.lastFailure) Report(why);
    f.lastFailure = why;
    return -err;
  };
  auto failed = [&](const Error& e) {
    if (e.kind == ErrorKind::Changed) {
      again = true;
      return -ESTALE;
    }
    return fail(ErrnoOf(e.kind), "cannot save " + f.path + ": " + e.message);
  };
  auto locked = Pack::Open(packPath_, OpenMode::Exclusive);
  if (!locked) return failed(locked.failure());
  Pack& p = **locked;
  const EntryTable& table = p.Entries();
  size_t index = 0;
  for (size_t i = 1; i <= table.Size() && index == 0; ++i)
    if (table.Name(i) == f.baseName) index = i;
  uint64_t written = 0;
  if (f.isNew) {
    if (FindNameIgnoringCase(table, f.baseName) != 0)
      return fail(EEXIST, "not saved: " + f.path + " was made by another program meanwhile");
    if (Status s = CheckEntrySize(f.path, f.buffer.size()); !s)
      return fail(EFBIG, "cannot save " + f.path + ": " + s.error());
    auto added = p.AppendEntry(f.baseName, f.buffer);
    if (!added) return failed(added.failure());
    index = *added;
    written = HashOf(p.ReadStoredBody(index));
  } else {
    const std::string stale = "not saved: " + f.path +
                              " was changed by another program since it was opened; the pack "
                              "keeps that change";
    if (index == 0) return fail(ESTALE, stale);
    const PackEntry& now = table.At(index);
    // The lock is held: no body moves while it is looked at.
    if (!SameNumbers(now, f.base) &&
        (now.storedSize != f.base.storedSize || now.unpackedSize != f.base.unpackedSize ||
         f.baseHash == 0 || HashOf(p.ReadStoredBody(index)) != f.baseHash))
      return fail(ESTALE, stale);
    if (Status s = CheckEntrySize(f.path, f.buffer.size()); !s)
      return fail(EFBIG, "cannot save " + f.path + ": " + s.error());
    auto body = MakeStoredBody(f.buffer);
    if (!body) return fail(EIO, "cannot save " + f.path + ": cannot compress its content");
    written = HashOf(body->stored);
    const Pack::BodyChange change[] = {{index, std::move(*body)}};
    if (Status s = p.RewriteEntryBodies(change); !s) return failed(s.failure());
  }
  const PackEntry saved = table.At(index);
  locked->reset();  // the lock goes; the mount reads the table anew
  Refresh(true);
  f.isNew = false;
  f.base = saved;
  f.baseHash = written;
  Stamp(f.baseName, f.timeSet ? f.time : Now());
  f.timeSet = false;
  StaleReaders(f);
  f.dirty = false;
  f.lastFailure.clear();
  return 0;
}

int PackFs::SaveOnce(OpenFile& f, bool& again) {
  auto fail = [&](int err, const std::string& why) {
    if (why != f.lastFailure) Report(why);
    f.lastFailure = why;
    return -err;
  };
  auto failed = [&](const std::string& what, const Status& s) {
    if (s.kind() == ErrorKind::Changed) {
      again = true;
      return -ESTALE;
    }
    return fail(ErrnoOf(s.kind()), what + ": " + s.error());
  };
  Refresh(true);
  const NodeId node = tree_.Resolve(f.path);
  if (f.isNew) {
    if (node != MountTree::NONE || FindNameIgnoringCase(pack_->Entries(), f.baseName) != 0)
      return fail(EEXIST, "not saved: " + f.path + " was made by another program meanwhile");
    auto index = pack_->AppendEntry(f.baseName, f.buffer);
    if (!index) return failed("cannot save " + f.path, index.failure());
    AfterWrite();
    const NodeId dir = tree_.Resolve(ParentOf(f.path));
    if (tree_.HasHiddenEntries() || dir == MountTree::NONE)
      Rebuild();
    else
      tree_.AddFile(dir, LeafOf(f.path), *index);
    f.isNew = false;
    f.base = pack_->Entries().At(*index);
    bool changed = false;
    f.baseHash = StoredHash(*index, changed);
    Stamp(f.baseName, f.timeSet ? f.time : Now());
    f.timeSet = false;
    StaleReaders(f);
  } else {
    const size_t index = node == MountTree::NONE || tree_.IsFolder(node) ? 0 : tree_.Entry(node);
    const std::string stale = "not saved: " + f.path +
                              " was changed by another program since it was opened; the pack "
                              "keeps that change";
    if (index == 0 || pack_->Entries().Name(index) != f.baseName) return fail(ESTALE, stale);
    const PackEntry& now = pack_->Entries().At(index);
    if (!SameNumbers(now, f.base)) {
      // Moved as it was (compact lays bodies out anew) is the same file; anything else is
      // another program's change.
      bool changed = false;
      if (now.storedSize != f.base.storedSize || now.unpackedSize != f.base.unpackedSize ||
          f.baseHash == 0 || StoredHash(index, changed) != f.baseHash) {
        if (changed) {
          again = true;  // changed again while it was looked at
          return -ESTALE;
        }
        return fail(ESTALE, stale);
      }
      f.base = now;
    }
    if (Status s = CheckEntrySize(f.path, f.buffer.size()); !s)
      return fail(EFBIG, "cannot save " + f.path + ": " + s.error());
    auto body = MakeStoredBody(f.buffer);
    if (!body) return fail(EIO, "cannot save " + f.path + ": cannot compress its content");
    const uint64_t written = HashOf(body->stored);
    const Pack::BodyChange change[] = {{index, std::move(*body)}};
    if (Status s = pack_->RewriteEntryBodies(change); !s) return failed("cannot save " + f.path, s);
    AfterWrite();
    f.base = pack_->Entries().At(index);
    f.baseHash = written;
    Stamp(f.baseName, f.timeSet ? f.time : Now());
    f.timeSet = false;
    StaleReaders(f);
  }
  f.dirty = false;
  f.lastFailure.clear();
  return 0;
}

// A hash of an entry's stored bytes, 0 when they cannot be read; `changed` is set when that
// is because another program changed the pack since its table was read.
uint64_t PackFs::StoredHash(size_t index, bool& changed) const {
  auto lock = pack_->LockBodiesForReading();
  if (!lock) {
    changed = lock.kind() == ErrorKind::Changed;
    return 0;
  }
  return HashOf(pack_->ReadStoredBody(index));
}

uint64_t PackFs::HashOf(ByteView body) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ body.size();
  size_t k = 0;
  for (; k + 8 <= body.size(); k += 8) {
    uint64_t word;
    std::memcpy(&word, body.data() + k, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  for (; k < body.size(); ++k) h = (h ^ body[k]) * 0x100000001b3ull;
  return h | 1;
}

// The handles of a file whose name was removed or taken by another: what was written to
// them is no file's any more, and readers go on reading what they read, never a later file
// of that name.
void PackFs::ForgetHandles(const std::string& path) {
  for (auto& [id, f] : files_)
    if (f->path == path) f->gone = true;
}

// The other handles of a file just saved: readers read its new content from their next
// read on, as readers of a file on disk do, and those that opened it before its first save
// no longer stand for a file still being made.
void PackFs::StaleReaders(const OpenFile& saved) {
  for (auto& [id, f] : files_) {
    if (f.get() == &saved || f->writable || f->gone || f->path != saved.path) continue;
    f->isNew = false;
    f->error = ESTALE;
  }
}

}  // namespace zrk::mount
