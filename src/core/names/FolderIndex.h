#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/EntryTable.h"

namespace zrk {

class FilterCorpus;

/// Compares two GBK names in natural order: runs of digits by their value ("file2" before
/// "file10"), the letters A-Z without case, other characters by their bytes. Names that
/// differ only in that way are ordered by their bytes, so the order is total. Returns <0, 0
/// or >0.
int NaturalCompare(std::string_view a, std::string_view b);

/// Appends to `out` a key whose byte order (memcmp, the shorter first on a common start) is
/// NaturalCompare's order wherever two keys differ; names with equal keys differ at most in
/// case or leading zeros and are left to NaturalCompare. Sorting by keys made once is several
/// times faster than comparing names character by character at every step.
void AppendNaturalSortKey(std::string_view name, std::string& out);

/// Where each entry's file name (after its last separator) falls in the order the folder view
/// sorts names in: ranks grow as NaturalCompare orders the names, and names that are equal but
/// for the case of A-Z share a rank (they then go by their bytes). Made once per table, on a
/// worker, so that many entries are sorted by name as numbers instead of as text. The ranks
/// describe the table the snapshot was taken from and must be made again after it changes.
class NameRanks {
 public:
  /// Ranks the file names of the filter's snapshot of a table; nothing when `stop` was set
  /// meanwhile.
  static std::optional<NameRanks> Build(const FilterCorpus& corpus,
                                        const std::atomic<bool>* stop = nullptr);
  /// Number of entries ranked.
  size_t Size() const { return ranks_.size(); }
  /// The rank of entry `index` (1-based).
  uint32_t Of(size_t index) const { return ranks_[index - 1]; }
  /// The highest rank.
  uint32_t Highest() const { return highest_; }

 private:
  std::vector<uint32_t> ranks_;
  uint32_t highest_ = 0;
};

/// The folders that the entry names of a table make: `..\data\ui\a.png` lies in `data` ›
/// `ui`. A leading "..\" is dropped, backslashes and slashes separate, empty levels are
/// skipped, and folder names are compared byte for byte (`Data` and `data` are two folders,
/// as they are two folders when exported). Everything is kept in flat arrays: a million
/// entries cost about ten bytes each. The index describes the table it was built from and
/// must be built again after the table changes.
class FolderIndex {
 public:
  /// The folder id of the pack itself.
  static constexpr uint32_t ROOT = 0;
  /// No such folder.
  static constexpr uint32_t NONE = UINT32_MAX;

  /// How the contents of a folder can be sorted.
  enum class SortKey { Name, Size, Packed, Type, Remark };
  /// One row of a folder's contents: a subfolder or an entry (1-based table index).
  struct Item {
    bool folder = false;
    uint32_t id = 0;
    bool operator==(const Item&) const = default;
  };

  /// An index of the empty table.
  FolderIndex();
  /// Builds the index of `table`.
  static FolderIndex Build(const EntryTable& table);

  /// Number of folders, the root included.
  size_t FolderCount() const { return folders_.size(); }
  /// Number of entries of the table it was built from.
  size_t EntryCount() const { return folderOf_.size(); }
  /// The folder that holds a folder; NONE for the root.
  uint32_t Parent(uint32_t folder) const { return folders_[folder].parent; }
  /// How many levels below the root a folder lies (the root is 0).
  uint32_t Depth(uint32_t folder) const { return folders_[folder].depth; }
  /// The folder's own name (GBK); empty for the root.
  std::string_view Name(uint32_t folder) const;
  /// The folder's path below the root, its names joined by backslashes (GBK).
  std::string Path(uint32_t folder) const;
  /// The subfolders of a folder, in natural order of their names.
  std::span<const uint32_t> Children(uint32_t folder) const;
  /// The entries that lie directly in a folder, in table order.
  std::span<const uint32_t> Entries(uint32_t folder) const;
  /// The subfolder of `parent` named `name`, or NONE.
  uint32_t Child(uint32_t parent, std::string_view name) const;
  /// The folder whose Path() is `path`, or NONE.
  uint32_t FindPath(std::string_view path) const;
  /// Entries below a folder, at any depth.
  uint64_t TotalEntries(uint32_t folder) const { return folders_[folder].totalEntries; }
  /// Unpacked bytes of the entries below a folder, at any depth.
  int64_t TotalSize(uint32_t folder) const { return folders_[folder].totalSize; }
  /// Stored bytes of the entries below a folder, at any depth.
  int64_t TotalStored(uint32_t folder) const { return folders_[folder].totalStored; }
  /// The folder entry `index` (1-based) lies in.
  uint32_t FolderOf(size_t index) const { return folderOf_[index - 1]; }
  /// The file name of entry `index`: its name after the last separator. Safe, though no
  /// longer right, for a name that changed since the index was built.
  std::string_view LeafName(const EntryTable& table, size_t index) const {
    const std::string_view name = table.Name(index);
    return name.substr(std::min<size_t>(leafStart_[index - 1], name.size()));
  }
  /// True when `folder` is `ancestor` or lies below it.
  bool IsUnder(uint32_t folder, uint32_t ancestor) const;
  /// Every entry below a folder, at any depth, in table order.
  std::vector<size_t> EntriesUnder(uint32_t folder) const;
  /// The contents of a folder, subfolders first, each group sorted by `key`; descending
  /// turns that order around. Ties go by name in natural order, A to Z. `ranks`, when given
  /// and made from the same table, give the same order sooner.
  std::vector<Item> Contents(const EntryTable& table, uint32_t folder, SortKey key, bool descending,
                             const NameRanks* ranks = nullptr) const;
  /// Sorts entries the way Contents sorts a folder's entries.
  void SortEntries(const EntryTable& table, std::vector<Item>& items, SortKey key, bool descending,
                   const NameRanks* ranks = nullptr) const;
  /// Sizes and counts again from the table's numbers, after bodies changed but no name did.
  void RecountSizes(const EntryTable& table);
  /// Takes in entries removed from the table: `removed` are the indexes they had (1-based,
  /// ascending, no repeats) and `table` is the table after the removal; entries appended
  /// before the removal and not taken in yet are taken in too. The index then describes
  /// `table` as Build would, but for folder ids, which may change. A few passes over flat
  /// arrays instead of a new build, which reads every name again. True when the folders stayed
  /// as they were (ids, names and order), only their counts and sizes changed.
  bool TakeInRemoval(const EntryTable& table, const std::vector<size_t>& removed);
  /// Takes in entries of `table` whose names or numbers changed (`changed`, 1-based, any
  /// order, repeats allowed) and every entry appended past EntryCount(); all other entries
  /// must be as they were. The index then describes `table` as Build would, but for folder
  /// ids, which may change. True when the folders stayed as they were (ids, names and order),
  /// only their counts and sizes changed.
  bool TakeInChanges(const EntryTable& table, std::span<const size_t> changed);

 private:
  friend class FolderIndexBuilder;
  struct Folder {
    uint32_t parent = NONE;
    uint32_t depth = 0;
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;
    uint32_t childBegin = 0, childEnd = 0;
    uint32_t entryBegin = 0, entryEnd = 0;
    uint64_t totalEntries = 0;
    int64_t totalSize = 0;
    int64_t totalStored = 0;
  };
  void SortByNameKeys(const EntryTable& table, std::span<Item> items, SortKey key,
                      bool descending) const;
  void SortByRanks(const EntryTable& table, std::span<Item> entries, SortKey key, bool descending,
                   const NameRanks& ranks) const;
  uint32_t FindOrAdd(uint32_t parent, std::string_view name);
  // Finds entry `e`'s file name and folder in `name`, adding the folders it names.
  void Place(size_t e, std::string_view name);
  // Everything that follows from each entry's folder: folders left without entries go, each
  // folder's entries and subfolders are laid out, and the counts and sizes added up. True
  // when a folder went.
  bool LayOut(const EntryTable& table);
  bool DropEmptyFolders();
  void Rehash();
  static size_t Hash(uint32_t parent, std::string_view name);

  std::vector<Folder> folders_;
  std::string names_;                // folder names, one after another
  std::vector<uint32_t> slots_;      // open-addressing table of folder ids + 1; 0 = empty
  std::vector<uint32_t> children_;   // children of each folder, sorted
  std::vector<uint32_t> entries_;    // entries of each folder, in table order
  std::vector<uint32_t> folderOf_;   // by entry index - 1
  std::vector<uint16_t> leafStart_;  // by entry index - 1
};

/// Builds a FolderIndex a piece at a time, so that a large table's folders can be found
/// between the window's events. The table must not change while it is built (its owner
/// starts a new builder after each change).
class FolderIndexBuilder {
 public:
  explicit FolderIndexBuilder(const EntryTable& table);
  /// Reads up to `count` more names of `table`; true once every name is read.
  bool Step(const EntryTable& table, size_t count);
  /// The index: reads the names still left and lays the folders out.
  FolderIndex Finish(const EntryTable& table);

 private:
  FolderIndex index_;
  size_t next_ = 1;            // the next entry to read
  std::string_view previous_;  // the folder part of the entry read last
  uint32_t previousFolder_ = FolderIndex::ROOT;
};

/// Entry `name` (GBK) with the folder at `depth` (1 = the first folder below the root) on
/// its path given the name `newName`; the name unchanged when it lies no that deep.
std::string RenameFolderInName(std::string_view name, uint32_t depth, std::string_view newName);

}  // namespace zrk
