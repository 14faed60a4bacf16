// Other programs' changes to the pack: when the table is checked, and what is read anew.
#include <cerrno>

#include "mount/PackFs.h"

namespace zrk::mount {

// It does not wait for the lock of a program still writing: that program's last write wakes
// the watcher again, and a request meanwhile checks for itself.
void PackFs::Recheck() { Refresh(true, std::chrono::milliseconds(0)); }

void PackFs::ReadTimes() {
  if (auto now = IdentityOfPath(packPath_)) {
    seen_ = *now;
    time_.tv_sec = time_t(seen_.mtimeSec);
    time_.tv_nsec = long(seen_.mtimeNsec);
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
  pack_ = std::move(*fresh);
  cache_.Clear();
  Rebuild();
  ReadTimes();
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
