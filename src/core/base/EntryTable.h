#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zrk {

/// Offset of the entry count in a pack.
inline constexpr int64_t PACK_COUNT_OFFSET = 50;
/// Offset of the first directory record.
inline constexpr int64_t PACK_DIRECTORY_OFFSET = 54;
/// Size of one directory record.
inline constexpr int64_t PACK_RECORD_SIZE = 304;
/// Size of the name field of a record.
inline constexpr size_t PACK_NAME_SIZE = 260;
/// Offsets inside a record: the three numbers after the name field, then reserved bytes.
inline constexpr size_t RECORD_BODY_OFFSET = 260;
inline constexpr size_t RECORD_STORED_SIZE = 264;
inline constexpr size_t RECORD_UNPACKED_SIZE = 268;
inline constexpr size_t RECORD_RESERVED = 272;
static_assert(RECORD_BODY_OFFSET == PACK_NAME_SIZE);

/// Absolute offset of the numeric fields of record `index` (1-based).
constexpr int64_t RecordPosOf(size_t index) {
  return PACK_DIRECTORY_OFFSET + int64_t(index - 1) * PACK_RECORD_SIZE + int64_t(PACK_NAME_SIZE);
}

/// The numbers of one directory entry. Names live in the table's arena, so that a million
/// entries cost one allocation for their names instead of a million.
struct PackEntry {
  int32_t recordPos = 0;     ///< absolute offset of the record's three numeric fields
  int32_t bodyOffset = 0;    ///< absolute offset of the stored bytes
  int32_t storedSize = 0;    ///< number of stored bytes
  int32_t unpackedSize = 0;  ///< size after decompression
  uint32_t nameOffset = 0;   ///< where the name starts in the arena
  uint32_t nameLength = 0;   ///< name length in bytes (at most 260)
};

/// The pack's directory in memory: entries in directory order, addressed from 1.
class EntryTable {
 public:
  /// Number of entries.
  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  /// True when index lies in 1..Size().
  bool Contains(size_t index) const { return index >= 1 && index <= entries_.size(); }
  /// Entry `index` (1-based); the index must be valid.
  const PackEntry& At(size_t index) const { return entries_[index - 1]; }
  /// GBK name of entry `index`; valid until the table grows.
  std::string_view Name(size_t index) const {
    const PackEntry& e = entries_[index - 1];
    return std::string_view(names_).substr(e.nameOffset, e.nameLength);
  }
  /// GBK remark of entry `index`; empty when none.
  std::string_view Remark(size_t index) const {
    auto it = remarks_.find(index);
    return it == remarks_.end() ? std::string_view() : std::string_view(it->second);
  }
  /// Every non-empty remark, by 1-based entry index.
  const std::unordered_map<size_t, std::string>& Remarks() const { return remarks_; }
  /// Sets the remark of entry `index`; an empty remark removes it.
  void SetRemark(size_t index, std::string remark) {
    if (remark.empty())
      remarks_.erase(index);
    else
      remarks_[index] = std::move(remark);
  }
  /// 1-based index of the first entry whose name equals `name` byte for byte, or 0.
  size_t Find(std::string_view name) const {
    for (size_t i = 1; i <= entries_.size(); ++i)
      if (Name(i) == name) return i;
    return 0;
  }

  /// Reserves room for `count` entries and about `nameBytes` bytes of names.
  void Reserve(size_t count, size_t nameBytes) {
    entries_.reserve(count);
    names_.reserve(nameBytes);
  }
  /// Appends an entry with the given name and numbers; returns its index.
  size_t Add(std::string_view name, PackEntry numbers) {
    numbers.nameOffset = static_cast<uint32_t>(names_.size());
    numbers.nameLength = static_cast<uint32_t>(name.size());
    names_.append(name);
    entries_.push_back(numbers);
    return entries_.size();
  }
  /// Changes the body numbers of entry `index`.
  void SetBody(size_t index, int32_t bodyOffset, int32_t storedSize, int32_t unpackedSize) {
    PackEntry& e = entries_[index - 1];
    e.bodyOffset = bodyOffset;
    e.storedSize = storedSize;
    e.unpackedSize = unpackedSize;
  }
  /// Gives entry `index` a new name. The old name's bytes stay in the arena until the table
  /// is rebuilt: renames are few.
  void SetName(size_t index, std::string_view name) {
    PackEntry& e = entries_[index - 1];
    e.nameOffset = static_cast<uint32_t>(names_.size());
    e.nameLength = static_cast<uint32_t>(name.size());
    names_.append(name);
  }
  /// Removes the entries at the given 1-based indexes (ascending, no repeats): later entries
  /// move down, with their record positions and remarks.
  void Remove(const std::vector<size_t>& indexes) {
    EntryTable kept;
    kept.Reserve(entries_.size() - indexes.size(), names_.size());
    size_t next = 0;
    for (size_t i = 1; i <= entries_.size(); ++i) {
      if (next < indexes.size() && indexes[next] == i) {
        ++next;
        continue;
      }
      PackEntry e = entries_[i - 1];
      e.recordPos = int32_t(RecordPosOf(kept.Size() + 1));
      const size_t at = kept.Add(Name(i), e);
      if (auto r = remarks_.find(i); r != remarks_.end()) kept.remarks_[at] = std::move(r->second);
    }
    *this = std::move(kept);
  }
  /// Removes the last entry (undo of a failed append).
  void PopBack() {
    names_.resize(entries_.back().nameOffset);
    entries_.pop_back();
    remarks_.erase(entries_.size() + 1);
  }

 private:
  std::vector<PackEntry> entries_;
  std::string names_;
  std::unordered_map<size_t, std::string> remarks_;
};

}  // namespace zrk
