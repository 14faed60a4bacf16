#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/EntryTable.h"

namespace zrk::mount {

/// The folders and files that a mounted pack shows: every entry at the path that unpack writes
/// it to, built with unpack's rules (a name that would leave the folder or holds a control
/// byte is left out; where two entries take one path, the later one is shown; an entry that
/// needs a folder where an earlier one is a file is left out). Nodes are plain numbers and
/// names share one buffer, so that a million entries stay small.
class MountTree {
 public:
  /// A node number; ROOT is the top folder, NONE means no node.
  using NodeId = uint32_t;
  static constexpr NodeId ROOT = 0;
  static constexpr NodeId NONE = UINT32_MAX;

  MountTree();
  /// Builds the tree of `table` anew; pinned folders are forgotten. When memory runs out, the
  /// tree is an empty top folder and the exception goes on.
  void Build(const EntryTable& table);
  /// Entries of the last build that are not shown (refused names, taken paths).
  size_t LeftOut() const { return leftOut_; }
  /// True when some entry of the table is not shown: then only a rebuild can tell what a
  /// change of another entry reveals.
  bool HasHiddenEntries() const { return leftOut_ != 0; }

  /// A name as the tree shows it, from its form with every '%' escaped ("%25", as unpack
  /// writes it) from `from` on: a '%' that two hex digits do not follow cannot be read as an
  /// escape, and shows as itself ("50%.txt"), as it was typed.
  static void ShowLonePercents(std::string& utf8, size_t from = 0);
  /// The node at a '/'-separated path ("" or "/" is the top folder), or NONE. Letter case
  /// is ignored as in Child.
  NodeId Resolve(std::string_view path) const;
  /// The child `name` of folder `dir`, or NONE. A-Z case is ignored, as the game's Windows
  /// ignores it: of two children whose names differ only in case (entries of an old pack),
  /// the one spelt exactly as asked is preferred.
  NodeId Child(NodeId dir, std::string_view name) const;
  /// The child spelt exactly `name`, or NONE.
  NodeId ChildExact(NodeId dir, std::string_view name) const;
  /// True for a folder.
  bool IsFolder(NodeId node) const { return nodes_[node].entry == 0; }
  /// The 1-based entry index of a file node.
  size_t Entry(NodeId node) const { return nodes_[node].entry; }
  /// The node's own name (UTF-8).
  std::string_view Name(NodeId node) const;
  /// The folder that holds the node.
  NodeId Parent(NodeId node) const { return nodes_[node].parent; }
  /// The first child of a folder, then each next sibling; NONE at the end.
  NodeId FirstChild(NodeId dir) const { return nodes_[dir].firstChild; }
  NodeId NextSibling(NodeId node) const { return nodes_[node].next; }
  /// The path of a node below the top folder, "data/ui/a.png", without a leading slash.
  std::string PathOf(NodeId node) const;
  /// True when `node` is `ancestor` or lies below it.
  bool IsWithin(NodeId node, NodeId ancestor) const;

  /// Adds a file node for `entry` named `name` in folder `dir`; the name must be free.
  NodeId AddFile(NodeId dir, std::string_view name, size_t entry);
  /// Makes an empty folder that stays while empty (mkdir); the name must be free.
  NodeId MakePinnedFolder(NodeId dir, std::string_view name);
  /// True for a folder made by MakePinnedFolder that has held nothing since.
  bool IsPinned(NodeId node) const { return nodes_[node].pinned; }
  /// Removes a file or an empty folder; folders above it that are left empty go too, unless
  /// pinned.
  void Remove(NodeId node);
  /// Moves a node (with everything below it) to folder `dir` under `name`, which must be
  /// free; folders left empty behind it go as in Remove.
  void Move(NodeId node, NodeId dir, std::string_view name);
  /// Points a file node at another entry.
  void SetEntry(NodeId node, size_t entry) { nodes_[node].entry = uint32_t(entry); }
  /// Follows a removal of entries from the table (ascending 1-based indexes): the nodes of
  /// later entries take their new numbers. The removed entries' nodes must be gone already.
  void EntriesRemoved(const std::vector<size_t>& removed);
  /// When a node joined its folder, counted from the last build: a node that moves or is made
  /// anew counts as latest, so that a node number and its Seq together name one node for as
  /// long as the tree is not built anew.
  uint32_t Seq(NodeId node) const { return nodes_[node].seq; }
  /// How many times the tree was built: node numbers of one build mean nothing in another.
  uint64_t Builds() const { return builds_; }
  /// True when `node` is a live node whose folder is `dir`.
  bool IsChildOf(NodeId node, NodeId dir) const {
    return node < nodes_.size() && nodes_[node].used && nodes_[node].parent == dir;
  }
  /// Every file node below `dir`, depth first.
  std::vector<NodeId> FilesBelow(NodeId dir) const;

 private:
  struct Node {
    NodeId parent = NONE;
    NodeId firstChild = NONE;
    NodeId next = NONE;
    NodeId prev = NONE;
    uint32_t entry = 0;  // 0 for a folder
    uint32_t nameOffset = 0;
    uint32_t seq = 0;
    uint16_t nameLength = 0;
    bool pinned = false;
    bool used = true;
  };

  void BuildOrThrow(const EntryTable& table);
  NodeId NewNode(NodeId dir, std::string_view name, uint32_t entry);
  void Link(NodeId node, NodeId dir);
  void Unlink(NodeId node);
  void PruneEmpty(NodeId dir);
  size_t Hash(NodeId dir, std::string_view name) const;
  void IndexInsert(NodeId node);
  void IndexErase(NodeId node);
  void GrowIndex();
  // Folder parts of names (GBK, as they stand) and the folder each leads to; NONE where an
  // earlier entry's file stands in the way.
  // Keys are copies: comparing with a name in the table would touch its far-away bytes.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using FolderCache = std::unordered_map<std::string, NodeId, TextHash, std::equal_to<>>;
  bool AddEntry(std::string_view gbk, size_t entry, std::vector<std::string_view>& parts,
                FolderCache& folders);

  std::vector<Node> nodes_;
  std::vector<NodeId> freeNodes_;
  std::string names_;
  std::vector<NodeId> index_;  // open addressing by (parent, name); NONE marks a free slot
  size_t indexed_ = 0;
  size_t leftOut_ = 0;
  uint32_t nextSeq_ = 0;
  uint64_t builds_ = 0;
};

}  // namespace zrk::mount
