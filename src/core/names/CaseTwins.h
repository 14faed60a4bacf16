#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/EntryTable.h"

namespace zrk {

/// True when two GBK names are equal once the ASCII letters A-Z are taken without case (the
/// second byte of a double-byte character is never folded). Two such names would be one file
/// on a disk that ignores letter case, as the game's Windows does.
[[nodiscard]] bool SameNameIgnoringCase(std::string_view a, std::string_view b);

/// The entry of `table` whose GBK name equals `name` when A-Z case is ignored (see
/// SameNameIgnoringCase), skipping entry `except`: 0 when there is none. An exact equal is
/// preferred to a case twin. One pass over the table, comparing lengths first: about a
/// millisecond for a million entries. For many look-ups in one table use NameIgnoringCaseIndex.
[[nodiscard]] size_t FindNameIgnoringCase(const EntryTable& table, std::string_view name,
                                          size_t except = 0);

/// FindNameIgnoringCase for many names: built once per table (a hash of every name with A-Z
/// folded, 8 bytes per entry), then each look-up costs about one name comparison. The table
/// must outlive the index. After the table gains an entry or renames one, call Update(index);
/// after entries are removed (indexes shift), build the index anew.
class NameIgnoringCaseIndex {
 public:
  /// Files every name of `table`.
  explicit NameIgnoringCaseIndex(const EntryTable& table);

  /// As FindNameIgnoringCase(table, name, except).
  [[nodiscard]] size_t Find(std::string_view name, size_t except = 0) const;
  /// Files entry `index` under its current name: after an append or a rename.
  void Update(size_t index);

 private:
  void Link(size_t index, uint32_t hash);
  void Unlink(size_t index);
  void Grow();

  const EntryTable& table_;
  std::vector<uint32_t> heads_;   // per bucket: first entry, 0 when none
  std::vector<uint32_t> next_;    // per entry (1-based, [0] unused): next in its bucket
  std::vector<uint32_t> hashes_;  // per entry: the hash it is filed under
  size_t filed_ = 0;              // entries filed
};

}  // namespace zrk
