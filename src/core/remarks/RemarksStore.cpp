/*
 * Converts names and remarks from GBK to UTF-8 on the way into SQLite and back on the way out.
 * Open hands out a store only after the table and its columns have proved usable. LookupRemark and
 * SaveRemark let SQLite compare the converted name, while LookupAll reads the table into a hash
 * map and matches names in memory. All three hold the same mutex while they use the connection and
 * prefer the row with the lowest rowid, so a name with several rows gives the same remark
 * whichever way it is read.
 */
#include "core/remarks/RemarksStore.h"

#include <sqlite3.h>

#include <unordered_map>

#include "core/names/Gbk.h"

namespace zrk {
namespace {

/// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // A failed prepare leaves a null statement, which ok() reports and sqlite3_finalize accepts as
    // a no-op.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary string may be bound and be
  // gone before the statement is stepped. Parameters count from 1, the columns of Text() from 0.
  bool Bind(int i, const std::string& text) {
    return sqlite3_bind_text(stmt_, i, text.data(), int(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  std::string Text(int column) const {
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form. A
    // NULL column reads as an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string RemarkToDatabase(std::string_view gbk) {
  auto exact = GbkTextToUtf8(gbk);
  return exact ? *exact : GbkToUtf8(gbk);
}

std::optional<std::string> DatabaseToGbk(const std::string& utf8) {
  auto gbk = Utf8TextToGbk(utf8);
  if (!gbk) return std::nullopt;
  return *gbk;
}

// The key under which a pack name meets the database's names after they were converted
// back to GBK: the name itself, unless it is not valid GBK and so was stored escaped.
std::string LookupKey(std::string_view gbkName) {
  if (IsValidGbk(gbkName)) return std::string(gbkName);
  // Takes the same two conversions that a stored name has gone through by the time LookupAll uses
  // it as a map key.
  return DatabaseToGbk(RemarkNameToDatabase(gbkName)).value_or(std::string());
}

}  // namespace

std::string RemarkNameToDatabase(std::string_view gbkName) { return RemarkToDatabase(gbkName); }

RemarksStore::RemarksStore(sqlite3* db) : db_(db) {}

RemarksStore::~RemarksStore() { sqlite3_close_v2(db_); }

Result<std::unique_ptr<RemarksStore>> RemarksStore::Open(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The store owns the connection before rc is looked at: a failed open usually still yields a
  // handle that must be closed. The early returns build their message first, then close it.
  std::unique_ptr<RemarksStore> store(new RemarksStore(db));
  if (rc != SQLITE_OK)
    return Error{"cannot open the remarks database " + path + ": " + sqlite3_errmsg(db),
                 ErrorKind::CannotOpen};
  sqlite3_busy_timeout(db, 2000);
  bool exists = false;
  {
    // SQLite touches the file only when it first needs it, so this query is what uncovers a file
    // that is no database. Table names ignore case in SQLite, hence lower().
    Statement find(db,
                   "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') "
                   "AND lower(name) = 'main'");
    if (!find.ok())
      return Error{std::string("not a database: ") + sqlite3_errmsg(db), ErrorKind::Malformed};
    exists = sqlite3_step(find.get()) == SQLITE_ROW;
  }
  if (!exists && sqlite3_exec(db, "CREATE TABLE [main] ([文件名] TEXT, [备注] TEXT)", nullptr,
                              nullptr, nullptr) != SQLITE_OK)
    return Error{std::string("cannot create the remarks table: ") + sqlite3_errmsg(db),
                 ErrorKind::Io};
  // Brackets, not quotes: SQLite takes an unknown "name" for a string and would accept a
  // table without these columns.
  Statement probe(db, "SELECT rowid, [文件名], [备注] FROM [main] LIMIT 0");
  // Preparing alone resolves the column names, so the probe is never stepped.
  if (!probe.ok())
    return Error{std::string("cannot use the remarks table: ") + sqlite3_errmsg(db),
                 ErrorKind::Malformed};
  return store;
}

std::optional<std::string> RemarksStore::LookupRemark(std::string_view name) {
  std::lock_guard lock(mutex_);
  Statement select(db_, "SELECT [备注] FROM [main] WHERE [文件名] = ?1 ORDER BY rowid LIMIT 1");
  if (!select.ok() || !select.Bind(1, RemarkNameToDatabase(name))) return std::nullopt;
  if (sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
  return DatabaseToGbk(select.Text(0));
}

Status RemarksStore::SaveRemark(std::string_view name, std::string_view remark) {
  std::lock_guard lock(mutex_);
  const std::string dbName = RemarkNameToDatabase(name);
  const std::string dbRemark = RemarkToDatabase(remark);
  Statement select(db_, "SELECT rowid FROM [main] WHERE [文件名] = ?1 ORDER BY rowid LIMIT 1");
  if (!select.ok() || !select.Bind(1, dbName))
    return Error{std::string("cannot save the remark: ") + sqlite3_errmsg(db_), ErrorKind::Io};
  // Only SQLITE_DONE means that the name has no row. Were a busy or failed search taken for that,
  // the insert below could add a second row for the name.
  const int found = sqlite3_step(select.get());
  if (found != SQLITE_ROW && found != SQLITE_DONE)
    return Error{std::string("cannot save the remark: ") + sqlite3_errmsg(db_), ErrorKind::Io};
  if (found == SQLITE_ROW) {
    // Updating by rowid changes this one row and leaves later rows of the same name alone.
    const sqlite3_int64 rowid = sqlite3_column_int64(select.get(), 0);
    Statement update(db_, "UPDATE [main] SET [备注] = ?1 WHERE rowid = ?2");
    if (!update.ok() || !update.Bind(1, dbRemark) ||
        sqlite3_bind_int64(update.get(), 2, rowid) != SQLITE_OK ||
        sqlite3_step(update.get()) != SQLITE_DONE)
      return Error{std::string("cannot save the remark: ") + sqlite3_errmsg(db_), ErrorKind::Io};
    return Status::Ok();
  }
  Statement insert(db_, "INSERT INTO [main] ([文件名], [备注]) VALUES (?1, ?2)");
  if (!insert.ok() || !insert.Bind(1, dbName) || !insert.Bind(2, dbRemark) ||
      sqlite3_step(insert.get()) != SQLITE_DONE)
    return Error{std::string("cannot save the remark: ") + sqlite3_errmsg(db_), ErrorKind::Io};
  return Status::Ok();
}

std::vector<std::pair<size_t, std::string>> RemarksStore::LookupAll(
    const EntryTable& table, const std::function<bool(size_t, size_t)>& progress) {
  // One pass over the remarks: the first row of a name, in row-id order, wins.
  std::unordered_map<std::string, std::string> byName;
  {
    // The lock ends with the reading; the callback below runs without it and may call this store.
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT [文件名], [备注] FROM [main] ORDER BY rowid");
    while (select.ok() && sqlite3_step(select.get()) == SQLITE_ROW) {
      // Text() would turn a NULL name into an empty one, whereas the SQL comparison in
      // LookupRemark never matches NULL.
      if (sqlite3_column_type(select.get(), 0) == SQLITE_NULL) continue;
      auto name = DatabaseToGbk(select.Text(0));
      if (!name || byName.count(*name)) continue;
      auto remark = DatabaseToGbk(select.Text(1));
      // A remark that does not convert is kept as empty so that its name stays taken: if row 1 is
      // such a remark and row 2 holds "new", the entry gets no remark, as with LookupRemark.
      byName.emplace(std::move(*name), remark.value_or(std::string()));
    }
  }
  std::vector<std::pair<size_t, std::string>> found;
  const size_t n = table.Size();
  for (size_t i = 1; i <= n; ++i) {
    // With no remarks the name conversions are skipped, but the loop still runs to report
    // progress.
    if (!byName.empty()) {
      auto it = byName.find(LookupKey(table.Name(i)));
      if (it != byName.end() && !it->second.empty()) found.emplace_back(i, it->second);
    }
    if (progress && !progress(i, n)) break;
  }
  return found;
}

}  // namespace zrk
