#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/EntryTable.h"
#include "core/base/Result.h"

struct sqlite3;

namespace zrk {

/// The user's remarks, one per entry name, in an SQLite database with the table `main`
/// (columns 文件名 and 备注). Names and remarks are GBK in memory and UTF-8 in the database;
/// every value reaches SQLite as a bound parameter. Safe to use from several threads.
class RemarksStore {
 public:
  ~RemarksStore();
  RemarksStore(const RemarksStore&) = delete;
  RemarksStore& operator=(const RemarksStore&) = delete;

  /// Opens or creates the database and creates the table `main` when it has no table or
  /// view of that name. Fails when the file or the table cannot be used.
  static Result<std::unique_ptr<RemarksStore>> Open(const std::string& path);

  /// The remark of the row with the lowest row id whose name equals `name` byte for byte.
  [[nodiscard]] std::optional<std::string> LookupRemark(std::string_view name);

  /// Sets the remark of the first row with this name, or adds a row when there is none.
  Status SaveRemark(std::string_view name, std::string_view remark);

  /// Remarks of every entry of `table` that has one, as (1-based index, remark) in table
  /// order, from one pass over the database. `progress(done, total)` is called after each
  /// entry; when it returns false the look-up stops and returns what it found so far.
  std::vector<std::pair<size_t, std::string>> LookupAll(
      const EntryTable& table, const std::function<bool(size_t, size_t)>& progress = {});

 private:
  explicit RemarksStore(sqlite3* db);
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

/// The text a GBK name is stored under in the remarks database.
std::string RemarkNameToDatabase(std::string_view gbkName);

}  // namespace zrk
