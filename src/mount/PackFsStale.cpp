// Other programs' changes to the pack: when the table is checked, and what is read anew.
#include <cerrno>
#include <ctime>
#include <new>
#include <unordered_set>

#include "mount/PackFs.h"

namespace zrk::mount {

// It does not wait for the lock of a program still writing: that program's last write wakes
// the watcher again, and a request meanwhile checks for itself.
void PackFs::Recheck() { Refresh(true, std::chrono::milliseconds(0)); }

void PackFs::ReadTimes() {
  if (auto now = IdentityOfPath(packPath_)) seen_ = *now;
}

timespec PackFs::Now() const {
  if (wallClock_) return wallClock_();
  timespec t{};
  std::timespec_get(&t, TIME_UTC);
  return t;
}

timespec PackFs::TimeOf(std::string_view entryName) const {
  if (times_.empty()) return time_;
  const auto at = times_.find(std::string(entryName));
  return at == times_.end() ? time_ : at->second;
}

void PackFs::Stamp(std::string_view entryName, timespec time) {
  times_[std::string(entryName)] = time;
  if (time.tv_sec > latest_.tv_sec ||
      (time.tv_sec == latest_.tv_sec && time.tv_nsec > latest_.tv_nsec))
    latest_ = time;
}

// Stamps the entries that another program changed with the time the change is noticed; the
// others keep their times. A pack written anew as a new file (compact) holds the same entries
// with their bodies moved: there an entry of the same name and sizes is taken as the same
// file, since comparing every body would read the whole pack twice.
void PackFs::NoticeChanges(const Pack& before, const FileIdentity& beforeFile) {
  const timespec noticed = Now();
  // When most of the pack changed (another pack put in its place), or memory runs out for
  // the comparison, every file shows the time of the change: a program that looks sees more
  // than changed, never less.
  auto everything = [&] {
    times_.clear();
    time_ = latest_ = noticed;
  };
  try {
    const EntryTable& old = before.Entries();
    const EntryTable& now = pack_->Entries();
    const bool rewritten = !seen_.SameFile(beforeFile);
    std::unordered_map<std::string_view, size_t> oldIndex;
    oldIndex.reserve(old.Size());
    for (size_t i = 1; i <= old.Size(); ++i) oldIndex.emplace(old.Name(i), i);
    // Where the records end now: a body that lay there was moved away for them, as it was.
    const int64_t directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(now.Size()) * PACK_RECORD_SIZE;
    std::vector<size_t> changed;
    for (size_t i = 1; i <= now.Size(); ++i) {
      const auto at = oldIndex.find(now.Name(i));
      if (at != oldIndex.end()) {
        const PackEntry& a = old.At(at->second);
        const PackEntry& b = now.At(i);
        if (SameNumbers(a, b)) continue;
        if (a.storedSize == b.storedSize && a.unpackedSize == b.unpackedSize) {
          // A body moved as it is: compact writes every body anew in a new file; an add
          // moves the bodies that lie where its record goes. Elsewhere the old bytes stay
          // where they were, and tell.
          if (rewritten || a.bodyOffset < directoryEnd) continue;
          if (before.ReadStoredBody(at->second) == pack_->ReadStoredBody(i)) continue;
        }
      }
      changed.push_back(i);
    }
    if (changed.size() > now.Size() / 2 + 16) {
      everything();
      return;
    }
    for (const size_t i : changed) Stamp(now.Name(i), noticed);
    // Names that are gone take their times with them, once they could be many.
    if (times_.size() > now.Size() + 64) {
      std::unordered_set<std::string_view> names;
      names.reserve(now.Size());
      for (size_t i = 1; i <= now.Size(); ++i) names.insert(now.Name(i));
      std::erase_if(times_, [&](const auto& kv) { return !names.count(kv.first); });
    }
  } catch (const std::bad_alloc&) {
    everything();
  }
}

// Another program's change shows at the next look-up, through the same check that guards
// writes. Listing a large folder tree asks tens of thousands of times a second: within a
// few milliseconds of a full check, one stat of the pack (its inode, size and time) stands
// in for it, and anything it sees changed gets the full check. Every change made through
// the mount (`full`) checks in full.
void PackFs::Refresh(bool full, std::chrono::milliseconds wait) {
  const auto now = clock_();
  if (!full && !treeBehind_ && now - lastCheck_ < std::chrono::milliseconds(20)) {
    if (auto now = IdentityOfPath(packPath_); now && SameFile(*now)) return;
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
    Report("cannot read " + packPath_ + " again: " + fresh.error());
    if (treeBehind_) Rebuild();
    return;
  }
  std::unique_ptr<Pack> before = std::move(pack_);
  const FileIdentity beforeFile = seen_;
  pack_ = std::move(*fresh);
  cache_.Clear();
  ReadTimes();
  NoticeChanges(*before, beforeFile);
  before.reset();
  Rebuild();
}

bool PackFs::SameFile(const FileIdentity& now) const {
  return now.SameFile(seen_) && now.size == seen_.size && now.mtimeSec == seen_.mtimeSec &&
         now.mtimeNsec == seen_.mtimeNsec;
}

// Builds the tree anew, keeping the folders made by mkdir that are still empty. Until that
// has succeeded (memory may run out half-way), every request tries it again first: the tree
// would show only part of the pack, and a folder renamed through it would leave the rest of
// its entries behind.
void PackFs::Rebuild() {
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

void PackFs::AfterRemoval(NodeId node, size_t index) {
  AfterWrite();
  if (tree_.HasHiddenEntries()) {
    Rebuild();
    return;
  }
  tree_.Remove(node);
  tree_.EntriesRemoved({index});
}

// Takes the content of a file opened for reading anew, on the pack read anew, after the
// pack changed under its open: no handle stays stale once the pack is still again.
void PackFs::LoadAgain(OpenFile& f) {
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

}  // namespace zrk::mount
