#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/EntryTable.h"

namespace zrk {

/// A filter as the user types it (GBK): with `*` (any run of characters) or `?` (one
/// character) it is a pattern that the whole name, the file name alone, or the remark must
/// match; otherwise it is text that the name or the remark must hold. The letters A-Z match
/// without case, every other byte exactly, and a match never starts inside a double-byte
/// character. An empty filter matches everything.
class EntryFilter {
 public:
  explicit EntryFilter(std::string_view gbkText);
  /// True for a filter that matches every entry.
  bool Empty() const { return text_.empty(); }
  /// True when the filter holds `*` or `?`.
  bool IsPattern() const { return pattern_; }
  /// The filter's text with A-Z lowered.
  const std::string& LoweredText() const { return text_; }
  /// True when the entry with this name and remark passes the filter.
  bool Matches(std::string_view name, std::string_view remark) const;
  /// The same for text already lowered by LowerForFilter.
  bool MatchesLowered(std::string_view loweredName, std::string_view loweredRemark) const;

 private:
  std::string text_;
  bool pattern_ = false;
};

/// GBK text with A-Z lowered, the second byte of a double-byte character never changed.
std::string LowerForFilter(std::string_view gbk);

/// The names and remarks of a table, lowered once so that every keystroke of a filter only
/// searches: a snapshot that stays valid however the table changes later, so a filter can
/// run on another thread while the table is written.
class FilterCorpus {
 public:
  /// Lowers every name and remark of `table`.
  static std::shared_ptr<const FilterCorpus> Build(const EntryTable& table);
  /// Number of entries.
  size_t Size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  /// The lowered names one after another, each followed by a zero byte, and where each
  /// starts (one past the last at the end): for one search over many names at once.
  const char* NamesData() const { return names_.data(); }
  const std::vector<uint32_t>& Starts() const { return starts_; }
  /// Lowered name of entry `index` (1-based).
  std::string_view Name(size_t index) const {
    return std::string_view(names_).substr(starts_[index - 1],
                                           starts_[index] - starts_[index - 1] - 1);
  }
  /// Lowered remark of entry `index`; empty when none.
  std::string_view Remark(size_t index) const;

 private:
  friend std::optional<std::vector<uint32_t>> FilterEntries(const FilterCorpus&, const EntryFilter&,
                                                            const std::atomic<bool>*);
  friend class FilterCorpusBuilder;
  std::string names_;             // lowered names, each followed by a zero byte
  std::vector<uint32_t> starts_;  // where each name starts, and one past the last
  std::vector<std::pair<uint32_t, std::string>> remarks_;  // by index, ascending
};

/// Makes a FilterCorpus a piece at a time, so that a large table's snapshot can be made
/// between the window's events, before the first search needs it. The table must not change
/// while it is made (its owner starts a new one after each change).
class FilterCorpusBuilder {
 public:
  explicit FilterCorpusBuilder(const EntryTable& table);
  /// Lowers up to `count` more names of `table`; true once every name is done.
  bool Step(const EntryTable& table, size_t count);
  /// The snapshot: lowers the names still left and adds the remarks.
  std::shared_ptr<const FilterCorpus> Finish(const EntryTable& table);

 private:
  std::shared_ptr<FilterCorpus> corpus_;
  size_t next_ = 1;  // the next entry to lower
};

/// The entries (1-based, ascending) that pass the filter; nothing when `stop` was set
/// before the search ended (a newer filter took its place).
std::optional<std::vector<uint32_t>> FilterEntries(const FilterCorpus& corpus,
                                                   const EntryFilter& filter,
                                                   const std::atomic<bool>* stop = nullptr);

}  // namespace zrk
