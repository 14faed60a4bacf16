// What the kernel knows: inode numbers of paths, what it must drop when the tree changes, and
// folder listings that resume where they stopped.
#include <algorithm>
#include <cerrno>
#include <functional>

#include "mount/PackFs.h"

namespace zrk::mount {
namespace {

// A child's position in its folder's listing; files not yet saved come after every child.
int64_t PositionOf(std::string_view name) {
  return 3 + int64_t(std::hash<std::string_view>()(name) >> 2);
}
constexpr int64_t MADE_BASE = (int64_t(1) << 62) + 3;

}  // namespace

const std::string* PackFs::PathOfInode(uint64_t ino) const {
  static const std::string top;
  if (ino == ROOT_INODE) return &top;
  const auto at = known_.find(ino);
  return at == known_.end() || at->second.gone ? nullptr : &at->second.path;
}

uint64_t PackFs::Intern(const std::string& asked) {
  if (asked.empty()) return ROOT_INODE;
  const std::string path = Canonical(asked);
  std::string key = path;
  bool alias = false;
  if (LeafOf(asked) != LeafOf(path)) {
    const NodeId node = tree_.Resolve(path);
    if (node == MountTree::NONE || !tree_.IsFolder(node)) {
      key = SpellingKey(path, asked);
      alias = key != path;
    }
  }
  const auto [at, added] = inoOf_.try_emplace(key, nextIno_);
  if (added) {
    known_.emplace(nextIno_, Known{path, key, alias});
    if (alias) aliases_.insert(nextIno_);
    ++nextIno_;
  }
  Known& k = known_.at(at->second);
  ++k.lookups;
  Note(k);
  return at->second;
}

void PackFs::Noted(uint64_t ino) {
  if (auto at = known_.find(ino); at != known_.end() && !at->second.gone) Note(at->second);
}

void PackFs::Forget(uint64_t ino, uint64_t count) {
  const auto at = known_.find(ino);
  if (at == known_.end()) return;
  Known& k = at->second;
  k.lookups -= std::min(count, k.lookups);
  if (k.lookups) return;
  if (!k.gone)
    if (auto p = inoOf_.find(k.key); p != inoOf_.end() && p->second == ino) inoOf_.erase(p);
  aliases_.erase(ino);
  known_.erase(at);
}

bool PackFs::HasAliases(uint64_t ino) const {
  if (aliases_.empty()) return false;
  const auto at = known_.find(ino);
  if (at == known_.end()) return false;
  for (const uint64_t a : aliases_)
    if (const auto k = known_.find(a);
        k != known_.end() && !k->second.gone && a != ino && k->second.path == at->second.path)
      return true;
  return at->second.alias;
}

// Aliases of `path` or of anything below it: they name what is gone now.
void PackFs::AliasesGone(const std::string& path) {
  for (auto a = aliases_.begin(); a != aliases_.end();) {
    Known& k = known_.at(*a);
    if (k.path == path ||
        (k.path.size() > path.size() && k.path.starts_with(path) && k.path[path.size()] == '/')) {
      if (auto p = inoOf_.find(k.key); p != inoOf_.end() && p->second == *a) inoOf_.erase(p);
      k.gone = true;
      a = aliases_.erase(a);
    } else {
      ++a;
    }
  }
}

// A path removed through the mount: its inode stays with the kernel's open files only.
void PackFs::PathGone(const std::string& path) {
  AliasesGone(path);
  const auto at = inoOf_.find(path);
  if (at == inoOf_.end()) return;
  known_.at(at->second).gone = true;
  inoOf_.erase(at);
}

// A path renamed through the mount, with everything below it. The kernel moves the name it
// was asked by (`asked`, the key of a spelling): when that is an alias, the alias's inode is
// the file's from now on.
void PackFs::PathMoved(const std::string& from, const std::string& to, const std::string& asked) {
  if (from == to) return;
  PathGone(to);  // renamed over: the old file is gone
  uint64_t renamed = 0;
  if (asked != from)
    if (auto a = inoOf_.find(asked); a != inoOf_.end() && aliases_.count(a->second)) {
      renamed = a->second;
      inoOf_.erase(a);
      aliases_.erase(renamed);
    }
  AliasesGone(from);
  if (renamed) {
    PathGone(from);
    Known& k = known_.at(renamed);
    k.path = k.key = to;
    k.alias = false;
    inoOf_[to] = renamed;
    return;
  }
  const std::string below = from + "/";
  std::vector<std::pair<std::string, uint64_t>> moved;
  for (auto at = inoOf_.begin(); at != inoOf_.end();) {
    if (at->first == from || at->first.starts_with(below)) {
      moved.emplace_back(to + at->first.substr(from.size()), at->second);
      at = inoOf_.erase(at);
    } else {
      ++at;
    }
  }
  for (auto& [path, ino] : moved) {
    known_.at(ino).path = known_.at(ino).key = path;
    inoOf_[path] = ino;
  }
}

void PackFs::AfterRequest() {
  changing_.clear();
  for (auto& [parent, name] : laterNames_)
    if (listener_) listener_->DropName(parent, name);
  laterNames_.clear();
}

void PackFs::DropPath(const std::string& path) {
  if (!listener_) return;
  if (const uint64_t ino = InodeOfPath(path)) listener_->DropInode(ino);
}

void PackFs::Note(Known& k) const {
  const NodeId node = tree_.Resolve(k.path);
  k.folder = node != MountTree::NONE && tree_.IsFolder(node);
  k.seen =
      node == MountTree::NONE || k.folder ? PackEntry{} : pack_->Entries().At(tree_.Entry(node));
}

uint64_t PackFs::InodeOfPath(const std::string& path) const {
  if (path.empty()) return ROOT_INODE;
  const auto at = inoOf_.find(path);
  return at == inoOf_.end() ? 0 : at->second;
}

// After the tree was built anew (another program's change, a write that revealed or hid an
// entry): the kernel drops every name that is gone or changed kind, the pages and size of
// every file whose entry changed, and every folder's listing.
void PackFs::DropChanged() {
  if (!listener_) return;
  listener_->DropInode(ROOT_INODE);
  std::vector<std::string> vanished;
  for (auto& [ino, k] : known_) {
    if (k.gone || IsChanging(k.path)) continue;
    const NodeId node = tree_.Resolve(k.path);
    if (node == MountTree::NONE && PendingNew(k.path)) continue;
    const bool folder = node != MountTree::NONE && tree_.IsFolder(node);
    if (node == MountTree::NONE || folder != k.folder) {
      if (const uint64_t parent = InodeOfPath(std::string(ParentOf(k.path))))
        DropNameSoon(parent, LeafOf(k.path));
      listener_->DropInode(ino);
      // The inode stays with the kernel's open files only; the path, should it come back,
      // gets a new one.
      vanished.push_back(k.path);
      continue;
    }
    if (folder) {
      listener_->DropInode(ino);
      continue;
    }
    const PackEntry& e = pack_->Entries().At(tree_.Entry(node));
    if (!SameNumbers(e, k.seen)) {
      listener_->DropInode(ino);
      k.seen = e;
    }
  }
  for (const std::string& path : vanished) PathGone(path);
}

// True for a path that the request in progress changes, lies below one, or is a folder on
// the way to one (which the request leaves in place: KeepFolder).
bool PackFs::IsChanging(const std::string& path) const {
  auto within = [](std::string_view inner, std::string_view outer) {
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  for (const std::string& c : changing_)
    if (path == c || within(path, c) || within(c, path)) return true;
  return false;
}

void PackFs::DropNameSoon(uint64_t parent, std::string_view name) {
  if (!listener_) return;
  if (changing_.empty())
    listener_->DropName(parent, name);
  else
    laterNames_.emplace_back(parent, std::string(name));
}

int PackFs::List(const std::string& path, int64_t offset, const ListSink& add) {
  Refresh();
  return ListFolder(Canonical(path), offset, add);
}

int PackFs::ListInode(uint64_t ino, int64_t offset, const ListSink& add) {
  Refresh();
  const std::string* path = PathOfInode(ino);
  if (!path) return -ENOENT;
  return ListFolder(*path, offset, add);
}

// Lists folder `path` from position `offset`, as much as `add` takes. A position names the
// last name handed out: "." is 1, ".." 2, a child its name's hash, and files made but not yet
// saved come last. The children are listed in the order of their positions, which stay what
// they are whatever becomes of the tree, so that a listing goes on right after the last name
// it gave even when names were removed or added meanwhile (rm -r removes while it lists), or
// the tree was built anew (another program's change): every name that stayed is listed once.
int PackFs::ListFolder(const std::string& path, int64_t offset, const ListSink& add) {
  const NodeId dir = tree_.Resolve(path);
  if (dir == MountTree::NONE) return -ENOENT;
  if (!tree_.IsFolder(dir)) return -ENOTDIR;
  const int64_t at = std::max<int64_t>(offset, 0);
  if (at < 1 && !add(".", true, 1)) return 0;
  if (at < 2 && !add("..", true, 2)) return 0;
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
                               [](int64_t p, const Ordered& c) { return p < c.position; });
  std::string name;
  for (; next != order_.children.end(); ++next) {
    if (!tree_.IsChildOf(next->node, dir) || tree_.Seq(next->node) != next->seq)
      continue;  // gone since the listing started
    name.assign(tree_.Name(next->node));
    if (!add(name, tree_.IsFolder(next->node), next->position)) return 0;
  }
  // Files made but not yet closed for the first time are not entries yet, and scratch files
  // never are.
  std::vector<std::string> made;
  for (const auto& [id, f] : files_)
    if (f->isNew && !f->gone && ParentOf(f->path) == path) made.emplace_back(LeafOf(f->path));
  for (const auto& [scratchPath, file] : scratch_)
    if (ParentOf(scratchPath) == path) made.emplace_back(LeafOf(scratchPath));
  std::sort(made.begin(), made.end());
  made.erase(std::unique(made.begin(), made.end()), made.end());
  for (size_t k = size_t(std::max<int64_t>(at - MADE_BASE + 1, 0)); k < made.size(); ++k)
    if (!add(made[k], false, MADE_BASE + int64_t(k))) break;
  return 0;
}

}  // namespace zrk::mount
