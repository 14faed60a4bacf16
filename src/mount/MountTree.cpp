#include "mount/MountTree.h"

#include <algorithm>

#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"

namespace zrk::mount {
namespace {

// The longest name a Linux folder entry can have.
constexpr size_t MAX_COMPONENT = 255;

char Folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (Folded(a[k]) != Folded(b[k])) return false;
  return true;
}

}  // namespace

MountTree::MountTree() { Build(EntryTable()); }

void MountTree::Build(const EntryTable& table) {
  ++builds_;
  try {
    BuildOrThrow(table);
  } catch (...) {
    // Memory ran out half-way: the tree is left as an empty top folder, never as nodes that
    // the index no longer matches. None of this allocates: every buffer has room already.
    nextSeq_ = 0;
    nodes_.clear();
    nodes_.push_back(Node{});
    freeNodes_.clear();
    names_.clear();
    leftOut_ = 0;
    index_.assign(std::min<size_t>(index_.size(), 64), NONE);
    indexed_ = 0;
    throw;
  }
}

void MountTree::BuildOrThrow(const EntryTable& table) {
  nextSeq_ = 0;
  nodes_.clear();
  freeNodes_.clear();
  names_.clear();
  leftOut_ = 0;
  size_t capacity = 64;
  while (capacity < (table.Size() + table.Size() / 4 + 16) * 2) capacity *= 2;
  index_.assign(capacity, NONE);
  indexed_ = 0;
  // Room for a folder per eight entries. What is left over is not given back: a copy of a
  // million nodes to give back a few would double their memory for a moment.
  nodes_.reserve(table.Size() + table.Size() / 8 + 1);
  names_.reserve(table.Size() * 24);
  nodes_.push_back(Node{});  // the top folder
  std::vector<std::string_view> parts;
  // The folder of each distinct folder part of a name, found once: a pack has a few thousand
  // folders and a million entries, and walking the big index for every level of every name
  // costs a cache miss each time.
  FolderCache folders;
  for (size_t i = 1; i <= table.Size(); ++i)
    if (!AddEntry(table.Name(i), i, parts, folders)) ++leftOut_;
}

bool MountTree::AddEntry(std::string_view gbk, size_t entry, std::vector<std::string_view>& parts,
                         FolderCache& folders) {
  // Unpack's path, and no control byte: such a name would act on the terminals it is listed in.
  if (FindControlByte(gbk) != std::string_view::npos || !EntryPathComponents(gbk, parts))
    return false;
  // Each component in UTF-8, as unpack names it on disk.
  thread_local std::string utf8;
  thread_local std::vector<size_t> ends;
  utf8.clear();
  ends.clear();
  for (const std::string_view c : parts) {
    const size_t before = utf8.size();
    AppendGbkToUtf8(utf8, c);
    ShowLonePercents(utf8, before);
    if (utf8.size() - before > MAX_COMPONENT) return false;
    ends.push_back(utf8.size());
  }
  auto component = [&](size_t k) {
    const size_t from = k == 0 ? 0 : ends[k - 1];
    return std::string_view(utf8).substr(from, ends[k] - from);
  };
  const size_t last = parts.size() - 1;
  const std::string_view folderPart = gbk.substr(0, size_t(parts.back().data() - gbk.data()));
  NodeId dir = ROOT;
  if (auto known = folders.find(folderPart); known != folders.end()) {
    if (known->second == NONE) return false;
    dir = known->second;
  } else {
    // The folders on the way must not be files of earlier entries: look before making any.
    size_t k = 0;
    for (; k < last; ++k) {
      const NodeId child = ChildExact(dir, component(k));
      if (child == NONE) break;
      if (!IsFolder(child)) {
        folders.emplace(std::string(folderPart), NONE);
        return false;
      }
      dir = child;
    }
    for (; k < last; ++k) dir = NewNode(dir, component(k), 0);
    folders.emplace(std::string(folderPart), dir);
  }
  const NodeId same = ChildExact(dir, component(last));
  if (same != NONE) {
    if (IsFolder(same)) return false;
    // Unpacked one after another, the later entry overwrites the earlier file.
    SetEntry(same, entry);
    ++leftOut_;
    return true;
  }
  NewNode(dir, component(last), uint32_t(entry));
  return true;
}

void MountTree::ShowLonePercents(std::string& utf8, size_t from) {
  size_t at = utf8.find("%25", from);
  if (at == std::string::npos) return;
  size_t out = at;
  for (size_t in = at; in < utf8.size();) {
    if (utf8.compare(in, 3, "%25") == 0 &&
        !(in + 4 < utf8.size() && IsHex(utf8[in + 3]) && IsHex(utf8[in + 4]))) {
      utf8[out++] = '%';
      in += 3;
    } else {
      utf8[out++] = utf8[in++];
    }
  }
  utf8.resize(out);
}

std::string_view MountTree::Name(NodeId node) const {
  const Node& n = nodes_[node];
  return std::string_view(names_).substr(n.nameOffset, n.nameLength);
}

size_t MountTree::Hash(NodeId dir, std::string_view name) const {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(dir) * 0x9E3779B97F4A7C15ull);
  // Names that differ only in A-Z case share a slot chain, so that a look-up may ignore case.
  for (const char c : name) h = (h ^ uint8_t(Folded(c))) * 1099511628211ull;
  // The low bits of FNV-1a barely differ for names that differ in one digit: mix them all.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return size_t(h) & (index_.size() - 1);
}

MountTree::NodeId MountTree::Child(NodeId dir, std::string_view name) const {
  const size_t mask = index_.size() - 1;
  NodeId twin = NONE;
  for (size_t slot = Hash(dir, name);; slot = (slot + 1) & mask) {
    const NodeId id = index_[slot];
    if (id == NONE) return twin;
    if (nodes_[id].parent != dir) continue;
    const std::string_view own = Name(id);
    if (own == name) return id;
    if (twin == NONE && SameFolded(own, name)) twin = id;
  }
}

MountTree::NodeId MountTree::ChildExact(NodeId dir, std::string_view name) const {
  const size_t mask = index_.size() - 1;
  for (size_t slot = Hash(dir, name);; slot = (slot + 1) & mask) {
    const NodeId id = index_[slot];
    if (id == NONE) return NONE;
    if (nodes_[id].parent == dir && Name(id) == name) return id;
  }
}

void MountTree::IndexInsert(NodeId node) {
  if ((indexed_ + 1) * 2 > index_.size()) GrowIndex();
  const size_t mask = index_.size() - 1;
  size_t slot = Hash(nodes_[node].parent, Name(node));
  while (index_[slot] != NONE) slot = (slot + 1) & mask;
  index_[slot] = node;
  ++indexed_;
}

void MountTree::IndexErase(NodeId node) {
  const size_t mask = index_.size() - 1;
  size_t slot = Hash(nodes_[node].parent, Name(node));
  while (index_[slot] != node) {
    if (index_[slot] == NONE) return;
    slot = (slot + 1) & mask;
  }
  // Backward shift: later members of the run move up into the hole where their probe allows.
  size_t hole = slot;
  for (size_t next = (hole + 1) & mask; index_[next] != NONE; next = (next + 1) & mask) {
    const size_t home = Hash(nodes_[index_[next]].parent, Name(index_[next]));
    const bool between =
        hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (between) continue;
    index_[hole] = index_[next];
    hole = next;
  }
  index_[hole] = NONE;
  --indexed_;
}

void MountTree::GrowIndex() {
  std::vector<NodeId> old(index_.size() * 2, NONE);
  old.swap(index_);
  indexed_ = 0;
  for (const NodeId id : old)
    if (id != NONE) IndexInsert(id);
}

void MountTree::Link(NodeId node, NodeId dir) {
  Node& n = nodes_[node];
  n.parent = dir;
  n.seq = ++nextSeq_;
  n.prev = NONE;
  n.next = nodes_[dir].firstChild;
  if (n.next != NONE) nodes_[n.next].prev = node;
  nodes_[dir].firstChild = node;
  IndexInsert(node);
  // A folder made by mkdir is an ordinary one once it holds something.
  for (NodeId d = dir; d != ROOT && nodes_[d].pinned; d = nodes_[d].parent)
    nodes_[d].pinned = false;
}

void MountTree::Unlink(NodeId node) {
  IndexErase(node);
  Node& n = nodes_[node];
  if (n.prev != NONE)
    nodes_[n.prev].next = n.next;
  else
    nodes_[n.parent].firstChild = n.next;
  if (n.next != NONE) nodes_[n.next].prev = n.prev;
  n.prev = n.next = NONE;
}

MountTree::NodeId MountTree::NewNode(NodeId dir, std::string_view name, uint32_t entry) {
  NodeId id;
  if (!freeNodes_.empty()) {
    id = freeNodes_.back();
    freeNodes_.pop_back();
    nodes_[id] = Node{};
  } else {
    id = NodeId(nodes_.size());
    nodes_.push_back(Node{});
  }
  Node& n = nodes_[id];
  n.entry = entry;
  n.nameOffset = uint32_t(names_.size());
  n.nameLength = uint16_t(name.size());
  names_.append(name);
  Link(id, dir);
  return id;
}

MountTree::NodeId MountTree::AddFile(NodeId dir, std::string_view name, size_t entry) {
  return NewNode(dir, name, uint32_t(entry));
}

MountTree::NodeId MountTree::MakePinnedFolder(NodeId dir, std::string_view name) {
  const NodeId id = NewNode(dir, name, 0);
  nodes_[id].pinned = true;
  return id;
}

void MountTree::PruneEmpty(NodeId dir) {
  while (dir != ROOT && nodes_[dir].firstChild == NONE && !nodes_[dir].pinned) {
    const NodeId up = nodes_[dir].parent;
    Unlink(dir);
    nodes_[dir].used = false;
    freeNodes_.push_back(dir);
    dir = up;
  }
}

void MountTree::Remove(NodeId node) {
  const NodeId dir = nodes_[node].parent;
  Unlink(node);
  nodes_[node].used = false;
  freeNodes_.push_back(node);
  PruneEmpty(dir);
}

void MountTree::Move(NodeId node, NodeId dir, std::string_view name) {
  const NodeId from = nodes_[node].parent;
  Unlink(node);
  nodes_[node].nameOffset = uint32_t(names_.size());
  nodes_[node].nameLength = uint16_t(name.size());
  names_.append(name);
  Link(node, dir);
  PruneEmpty(from);
}

void MountTree::EntriesRemoved(const std::vector<size_t>& removed) {
  if (removed.empty()) return;
  for (Node& n : nodes_) {
    if (!n.used || n.entry == 0) continue;
    const auto below = std::lower_bound(removed.begin(), removed.end(), size_t(n.entry));
    n.entry -= uint32_t(below - removed.begin());
  }
}

MountTree::NodeId MountTree::Resolve(std::string_view path) const {
  NodeId node = ROOT;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) {
      if (!IsFolder(node)) return NONE;
      node = Child(node, path.substr(start, slash - start));
      if (node == NONE) return NONE;
    }
    start = slash + 1;
  }
  return node;
}

std::string MountTree::PathOf(NodeId node) const {
  std::vector<std::string_view> parts;
  for (NodeId n = node; n != ROOT && n != NONE; n = nodes_[n].parent) parts.push_back(Name(n));
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '/';
    path.append(*it);
  }
  return path;
}

bool MountTree::IsWithin(NodeId node, NodeId ancestor) const {
  for (NodeId n = node; n != NONE; n = n == ROOT ? NONE : nodes_[n].parent)
    if (n == ancestor) return true;
  return false;
}

std::vector<MountTree::NodeId> MountTree::FilesBelow(NodeId dir) const {
  std::vector<NodeId> files, stack{dir};
  while (!stack.empty()) {
    const NodeId d = stack.back();
    stack.pop_back();
    for (NodeId c = nodes_[d].firstChild; c != NONE; c = nodes_[c].next) {
      if (IsFolder(c))
        stack.push_back(c);
      else
        files.push_back(c);
    }
  }
  return files;
}

}  // namespace zrk::mount
