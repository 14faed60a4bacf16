/*
 * Checks the SQLite store that keeps remarks under entry names. The fixture opens a store on a
 * database file in a temporary folder, while Exec and Query reach the same file through
 * connections of their own, so the tests see what was really written. Names and remarks go in and
 * out of the store as GBK bytes but lie in the table as UTF-8, so the expected values differ
 * between the two routes.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/names/Gbk.h"
#include "core/remarks/RemarksStore.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

// The text must be convertible to GBK, as the result is dereferenced unchecked.
std::string G(const std::string& utf8) { return *Utf8TextToGbk(utf8); }

/// Runs SQL on the database directly, as another program would.
void Exec(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  // Freed only after the line above has printed it; freeing null does nothing.
  sqlite3_free(err);
  sqlite3_close(h);
}

// Gives each row as its columns joined with "|", so the columns a and NULL become "a|NULL". Errors
// are not reported here: they show as missing rows in the caller's comparison.
std::vector<std::string> Query(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  std::vector<std::string> rows;
  sqlite3_open(db.c_str(), &h);
  // The lambda captures nothing, because SQLite takes a plain function pointer; the rows reach it
  // through the void pointer instead.
  sqlite3_exec(
      h, sql.c_str(),
      [](void* out, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i)
          row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        // Any other value would make sqlite3_exec stop after this row.
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(h);
  return rows;
}

class RemarksStoreTest : public ::testing::Test {
 protected:
  // On failure this records the error and returns null, so the test goes on with an empty pointer.
  std::unique_ptr<RemarksStore> Open() {
    auto store = RemarksStore::Open(db.string());
    EXPECT_TRUE(store.ok()) << (store ? "" : store.error());
    return store ? std::move(*store) : nullptr;
  }
  test::TempDir dir;
  // Must stay below dir, since members are initialised in order and this path is built from it.
  std::filesystem::path db = dir / "note";
};

TEST_F(RemarksStoreTest, CreatesTheTableWithItsTwoColumns) {
  Open();
  // A primary key or unique constraint on the text column would add an index row here, so this
  // also shows that the table allows repeated names.
  EXPECT_EQ(Query(db, "SELECT name FROM sqlite_master"), std::vector<std::string>{"main"});
  EXPECT_EQ(Query(db, "SELECT name || ':' || type FROM pragma_table_info('main')"),
            (std::vector<std::string>{"文件名:TEXT", "备注:TEXT"}));
}

TEST_F(RemarksStoreTest, SavingInsertsOnceThenUpdatesAndStoresUtf8) {
  auto store = Open();
  const std::string name = G("..\\界面\\图标.png");
  EXPECT_FALSE(store->LookupRemark(name));
  ASSERT_TRUE(store->SaveRemark(name, G("主菜单的图标")).ok());
  // The second save must find the first row, or the query below would give two.
  ASSERT_TRUE(store->SaveRemark(name, G("新的备注")).ok());
  EXPECT_EQ(store->LookupRemark(name), G("新的备注"));
  EXPECT_EQ(Query(db, "SELECT \"文件名\", \"备注\" FROM main"),
            std::vector<std::string>{"..\\界面\\图标.png|新的备注"});
  // An empty remark is a remark: the row stays.
  ASSERT_TRUE(store->SaveRemark(name, "").ok());
  // An empty string, not std::nullopt: the name still has a remark.
  EXPECT_EQ(store->LookupRemark(name), "");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM main"), std::vector<std::string>{"1"});
}

TEST_F(RemarksStoreTest, NamesAreValuesNeverSql) {
  auto store = Open();
  // The second name would end a statement it was pasted into and drop the table; "%41" must not
  // turn into "A". All are ASCII, so their GBK and UTF-8 bytes are the same.
  const std::string names[] = {"..\\it's.txt", "x'); DROP TABLE main; --", "a\"b", "%41"};
  for (const std::string& n : names) ASSERT_TRUE(store->SaveRemark(n, "r:" + n).ok()) << n;
  for (const std::string& n : names) EXPECT_EQ(store->LookupRemark(n), "r:" + n) << n;
  EXPECT_EQ(Query(db, "SELECT count(*) FROM main"), std::vector<std::string>{"4"});
}

TEST_F(RemarksStoreTest, TheFirstRowOfANameWinsAndCaseMatters) {
  Open();
  // Inserted directly, because SaveRemark would update the first row and never make a second one
  // of that name.
  Exec(db,
       "INSERT INTO main VALUES ('..\\a.txt', 'first'); INSERT INTO main VALUES ('..\\a.txt', "
       "'second'); INSERT INTO main VALUES ('..\\B.txt', 'upper');");
  auto store = Open();
  EXPECT_EQ(store->LookupRemark("..\\a.txt"), "first");
  EXPECT_FALSE(store->LookupRemark("..\\b.txt"));
  // Only the first row changes, the same one that LookupRemark reads, so a save is seen by the
  // next look-up.
  ASSERT_TRUE(store->SaveRemark("..\\a.txt", "edited").ok());
  EXPECT_EQ(Query(db, "SELECT \"备注\" FROM main WHERE \"文件名\" = '..\\a.txt' ORDER BY rowid"),
            (std::vector<std::string>{"edited", "second"}));
}

TEST_F(RemarksStoreTest, LookupAllMatchesOneByOneLookups) {
  auto store = Open();
  EntryTable table;
  // "..\a.txt" is both entry 1 and entry 6, entry 4 gets no remark, and entry 5 ends in a byte
  // that is not GBK yet must still be found.
  const std::string names[] = {"..\\a.txt", G("..\\图.png"), "..\\it's",
                               "..\\none",  "..\\bad\xff",   "..\\a.txt"};
  for (const std::string& n : names) table.Add(n, {});
  ASSERT_TRUE(store->SaveRemark("..\\a.txt", G("甲")).ok());
  ASSERT_TRUE(store->SaveRemark(G("..\\图.png"), G("图片")).ok());
  ASSERT_TRUE(store->SaveRemark("..\\it's", "apostrophe").ok());
  ASSERT_TRUE(store->SaveRemark("..\\bad\xff", "not gbk").ok());
  Exec(db, "INSERT INTO main VALUES ('..\\a.txt', 'later row');");
  std::vector<std::pair<size_t, size_t>> progress;
  auto found = store->LookupAll(table, [&](size_t i, size_t n) {
    progress.emplace_back(i, n);
    return true;
  });
  // Single look-ups supply the expected list, so both ways must agree on the repeated row too.
  std::vector<std::pair<size_t, std::string>> expected;
  for (size_t i = 1; i <= table.Size(); ++i)
    if (auto r = store->LookupRemark(table.Name(i))) expected.emplace_back(i, *r);
  EXPECT_EQ(found, expected);
  // Entries 1, 2, 3, 5 and 6; the fixed number keeps the comparison above from passing with two
  // empty lists.
  EXPECT_EQ(found.size(), 5u);
  // Progress is told once for each entry, also for those without a remark.
  EXPECT_EQ(progress.size(), table.Size());
  EXPECT_EQ(progress.back(), std::make_pair(table.Size(), table.Size()));
}

TEST_F(RemarksStoreTest, AnExistingTableOrViewNamedMainIsKept) {
  // SQLite ignores the case of table names, so MAIN already is main, and the extra column does no
  // harm.
  Exec(db,
       "CREATE TABLE MAIN (\"文件名\" TEXT, \"备注\" TEXT, extra INTEGER);"
       "INSERT INTO MAIN VALUES ('..\\x', 'kept', 1);");
  auto store = Open();
  EXPECT_EQ(store->LookupRemark("..\\x"), "kept");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM sqlite_master"), std::vector<std::string>{"1"});
}

TEST_F(RemarksStoreTest, AnUnusableDatabaseIsRefused) {
  // SQLite reads the header only at the first access, so opening the connection alone would not
  // notice this.
  test::WriteFile(db, std::string(4096, 'x'));  // not a database
  EXPECT_FALSE(RemarksStore::Open(db.string()).ok());
  // SQLite creates a missing file but not a missing folder.
  EXPECT_FALSE(RemarksStore::Open((dir / "missing" / "note").string()).ok());
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(RemarksStore::Open((dir / "folder").string()).ok());
  // A table main without the two columns.
  Exec(dir / "other", "CREATE TABLE main (a INTEGER)");
  // The table's name is right, so looking for the name alone would accept it.
  EXPECT_FALSE(RemarksStore::Open((dir / "other").string()).ok());
}

}  // namespace
}  // namespace zrk
