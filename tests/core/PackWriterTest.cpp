/*
 * Changes packs through RewriteEntryBody and AppendEntry and checks the result in up to three
 * places: the table in memory, the bytes of the file, and a second Pack opened afresh. New bodies
 * go behind the existing data and the record is pointed at them, so the bytes of a replaced body
 * stay in the file unused. Appending also lengthens the directory by one 304-byte record, which
 * can force bodies lying there to move first. The remaining tests cover limits on names, file size
 * and content size, where a refused write must leave the pack unchanged.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>

#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::ExpectTableMatchesFile;
using test::TempDir;
using test::ToBytes;

// `size` bytes of address space that are never touched, so that they cost no memory: content
// that a writer must refuse from its length alone, before it reads any of it.
class UntouchedBytes {
 public:
  // MAP_NORESERVE keeps the kernel from setting swap aside for the range. mmap reports failure as
  // MAP_FAILED, which is not null, so data_ is set only on success and ok() can test for null.
  explicit UntouchedBytes(size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) data_ = static_cast<const uint8_t*>(p);
  }
  ~UntouchedBytes() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  }
  // A copy would unmap the same range a second time.
  UntouchedBytes(const UntouchedBytes&) = delete;
  UntouchedBytes& operator=(const UntouchedBytes&) = delete;
  bool ok() const { return data_ != nullptr; }
  // Valid only while this object lives. After a failed mapping it would pair a null pointer with a
  // nonzero size, so check ok() first.
  ByteView view() const { return ByteView(data_, size_); }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_;
};

// Each test gets its own fixture object and so its own directory and Data.zrk; nothing carries
// over from one test to the next.
class PackWriter : public ::testing::Test {
 protected:
  std::unique_ptr<Pack> Make(const std::vector<std::pair<std::string, Bytes>>& entries,
                             size_t gap = 0) {
    test::WritePackFile(path(), entries, gap);
    return Reopen();
  }
  // Reads the table from the file again, so it shows what was really written and not what an open
  // Pack remembers. Tests call it while the first Pack is still open. It returns null after
  // recording the failure.
  std::unique_ptr<Pack> Reopen() {
    auto pack = Pack::Open(path().string());
    EXPECT_TRUE(pack.ok()) << pack.error();
    return pack.ok() ? std::move(*pack) : nullptr;
  }
  std::filesystem::path path() const { return dir_ / "Data.zrk"; }
  int64_t FileSize() const { return int64_t(std::filesystem::file_size(path())); }

  TempDir dir_;
};

TEST_F(PackWriter, RewriteAppendsTheBodyAndRepointsTheRecord) {
  auto pack = Make({{"..\\a.ini", ToBytes("a=1")}, {"..\\b.ini", ToBytes("b=2")}});
  const int64_t before = FileSize();
  ASSERT_TRUE(pack->RewriteEntryBody(1, ToBytes("a=first")).ok());
  const int32_t firstStored = pack->Entries().At(1).storedSize;
  EXPECT_EQ(pack->Entries().At(1).bodyOffset, before);
  ASSERT_TRUE(pack->RewriteEntryBody(1, ToBytes("a=second")).ok());
  // The second body goes behind the first replacement, not over it. If the file was 1000 bytes and
  // the first replacement took 20, the second one starts at 1020.
  EXPECT_EQ(pack->Entries().At(1).bodyOffset, before + firstStored);
  EXPECT_EQ(FileSize(), before + firstStored + pack->Entries().At(1).storedSize);
  EXPECT_EQ(test::ContentOf(*pack, 1), ToBytes("a=second"));
  EXPECT_EQ(test::ContentOf(*pack, 2), ToBytes("b=2"));
  ExpectTableMatchesFile(pack->Entries(), path());
  EXPECT_EQ(test::ContentOf(*Reopen(), 1), ToBytes("a=second"));
}

TEST_F(PackWriter, RewriteWithEmptyContentStoresNothing) {
  auto pack = Make({{"..\\a.ini", ToBytes("a=1")}});
  const int64_t before = FileSize();
  ASSERT_TRUE(pack->RewriteEntryBody(1, {}).ok());
  const PackEntry& e = pack->Entries().At(1);
  // The offset is still moved to the end of the file although no byte is stored there, and the
  // file does not grow.
  EXPECT_EQ(e.bodyOffset, before);
  EXPECT_EQ(e.storedSize, 0);
  EXPECT_EQ(e.unpackedSize, 0);
  EXPECT_EQ(FileSize(), before);
  EXPECT_TRUE(test::ContentOf(*pack, 1).empty());
  ExpectTableMatchesFile(pack->Entries(), path());
}

TEST_F(PackWriter, RewriteKeepsTheNameFieldAndReservedBytes) {
  test::RawRecord r;
  r.name = "..\\keep.txt";
  r.afterName = "junk";
  r.reserved.fill(0x5A);
  r.bodyOffset = 54 + 304;
  test::WriteFile(path(), test::LayOutPack(1, {r}));
  auto pack = Reopen();
  const Bytes before = test::ReadFile(path());
  ASSERT_TRUE(pack->RewriteEntryBody(1, ToBytes("new")).ok());
  const Bytes after = test::ReadFile(path());
  // A rewrite may change only the 12 bytes of offset, stored size and unpacked size, at 260 to 271
  // of the record. The two comparisons cover what lies around them: header and name field up to
  // byte 314, then the reserved bytes from 326 to 357. The new body makes the file longer, so the
  // files cannot be compared whole.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 54 + 260, after.begin()));
  EXPECT_TRUE(
      std::equal(before.begin() + 54 + 272, before.begin() + 54 + 304, after.begin() + 54 + 272));
}

TEST_F(PackWriter, AppendAddsRecordCountAndBody) {
  auto pack = Make({{"..\\a.txt", ToBytes("aaa")}}, /*gap=*/400);
  auto index = pack->AppendEntry("..\\data\\new.txt", ToBytes("new content"));
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(*index, 2u);
  EXPECT_EQ(pack->Entries().At(2).recordPos, 54 + 304 + 260);
  ExpectTableMatchesFile(pack->Entries(), path());
  auto reread = Reopen();
  ASSERT_EQ(reread->Entries().Size(), 2u);
  EXPECT_EQ(reread->Entries().Name(2), "..\\data\\new.txt");
  EXPECT_EQ(test::ContentOf(*reread, 2), ToBytes("new content"));
  EXPECT_EQ(test::ContentOf(*reread, 1), ToBytes("aaa"));
}

TEST_F(PackWriter, AppendMovesBodiesThatLieWhereTheRecordGoes) {
  // As a pack fresh from the game: the first bodies start right after the directory.
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 6; ++i)
    entries.emplace_back("..\\f" + std::to_string(i), Bytes(80, uint8_t('a' + i)));
  auto pack = Make(entries);
  auto index = pack->AppendEntry("..\\added.txt", ToBytes("added"));
  ASSERT_TRUE(index.ok()) << index.error();
  // The seventh record takes bytes 1878 to 2181, where the first bodies lay until now.
  const int64_t recordAt = 54 + 6 * 304;
  for (size_t i = 1; i <= 6; ++i) {
    const PackEntry& e = pack->Entries().At(i);
    // Two ranges overlap when each starts before the other ends. A body may end exactly at
    // recordAt or start exactly at recordAt + 304.
    EXPECT_FALSE(e.bodyOffset < recordAt + 304 && e.bodyOffset + e.storedSize > recordAt) << i;
  }
  ExpectTableMatchesFile(pack->Entries(), path());
  auto reread = Reopen();
  for (size_t i = 1; i <= 6; ++i)
    EXPECT_EQ(test::ContentOf(*reread, i), entries[i - 1].second) << i;
  EXPECT_EQ(test::ContentOf(*reread, 7), ToBytes("added"));
  // A second append must move the next bodies out of the way too.
  ASSERT_TRUE(pack->AppendEntry("..\\added2.txt", ToBytes("two")).ok());
  // The earlier reread took its table before the second append and does not know the eighth entry.
  reread = Reopen();
  for (size_t i = 1; i <= 6; ++i)
    EXPECT_EQ(test::ContentOf(*reread, i), entries[i - 1].second) << i;
  EXPECT_EQ(test::ContentOf(*reread, 8), ToBytes("two"));
}

TEST_F(PackWriter, AppendMovesABodySharedByManyEntriesOnce) {
  // Packs made by other tools may point many records at one body; it lies where the new
  // record goes and must be copied once, not once per entry.
  constexpr int N = 50;
  const Bytes content = ToBytes(std::string(2000, 's'));
  const auto body = MakeStoredBody(content);
  ASSERT_TRUE(body);
  // Byte 15254, directly behind the 50 records, so the shared body sits exactly where record 51
  // has to go.
  const int32_t at = 54 + N * 304;
  std::vector<test::RawRecord> records(N);
  for (int i = 0; i < N; ++i) {
    records[i].name = "..\\shared" + std::to_string(i);
    records[i].bodyOffset = at;
    records[i].storedSize = int32_t(body->stored.size());
    records[i].unpackedSize = body->unpackedSize;
  }
  test::WriteFile(path(), test::LayOutPack(N, records, body->stored));
  auto pack = Reopen();
  const int64_t before = FileSize();
  const auto index = pack->AppendEntry("..\\added.txt", ToBytes("added"));
  ASSERT_TRUE(index.ok()) << index.error();
  // The copy goes to the end of the file, or behind the new record where that is further.
  const int64_t movedTo = std::max<int64_t>(before, at + 304);
  // One moved copy and then the new entry's body: a copy for each entry would add 49 more stored
  // bodies.
  EXPECT_EQ(FileSize(),
            movedTo + int64_t(body->stored.size()) + pack->Entries().At(*index).storedSize);
  ExpectTableMatchesFile(pack->Entries(), path());
  auto reread = Reopen();
  for (size_t i = 1; i <= N; ++i) {
    // All 50 records must follow the body to its new place, not only the first one found to be in
    // the way.
    EXPECT_EQ(reread->Entries().At(i).bodyOffset, movedTo) << i;
    EXPECT_EQ(test::ContentOf(*reread, i), content) << i;
  }
  EXPECT_EQ(test::ContentOf(*reread, N + 1), ToBytes("added"));
}

TEST_F(PackWriter, AppendToAnEmptyPackAndRewriteTheNewEntry) {
  test::WriteFile(path(), test::LayOutPack(0, {}));
  auto pack = Reopen();
  ASSERT_TRUE(pack->AppendEntry("..\\x.txt", ToBytes("one")).ok());
  // Uses the entry right after the append without reopening, so the append must have put the
  // correct record position into the table in memory.
  ASSERT_TRUE(pack->RewriteEntryBody(1, ToBytes("two")).ok());
  ExpectTableMatchesFile(pack->Entries(), path());
  EXPECT_EQ(test::ContentOf(*Reopen(), 1), ToBytes("two"));
}

TEST_F(PackWriter, NameLengthLimits) {
  auto pack = Make({}, 1000);
  struct Case {
    size_t length;
    bool ok;
  };
  for (const Case c : {Case{259, true}, Case{260, true}, Case{261, false}, Case{0, false}}) {
    SCOPED_TRACE(c.length);
    // The letter changes with the length: 259 % 26 is 25 and gives 'z', 260 % 26 is 0 and gives
    // 'a'.
    const std::string name(c.length, char('a' + c.length % 26));
    const size_t before = pack->Entries().Size();
    const auto index = pack->AppendEntry(name, ToBytes("x"));
    EXPECT_EQ(index.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(pack->Entries().Size(), before);
    }
  }
  auto reread = Reopen();
  // The two refused lengths took no place in the table, so the accepted names are entries 1 and 2.
  // The 260-byte name fills its field with no terminator and must still be read back whole.
  ASSERT_EQ(reread->Entries().Size(), 2u);
  EXPECT_EQ(reread->Entries().Name(1).size(), 259u);
  EXPECT_EQ(reread->Entries().Name(2).size(), 260u);
  const Bytes file = test::ReadFile(path());
  EXPECT_EQ(file[54 + 259], 0) << "a 259-byte name is followed by one zero byte";
}

TEST_F(PackWriter, RefusesToGrowPastTwoGigabytes) {
  // A sparse pack just under 2^31 - 1 bytes: the append must be refused, nothing written.
  auto pack = Make({{"..\\a.txt", ToBytes("a")}}, 400);
  std::filesystem::resize_file(path(), 0x7FFFFFFF - 10);
  // The first Pack was opened before the file grew, so the test goes on with one that has seen the
  // new size.
  pack = Reopen();
  const Bytes content(4096, 'z');
  // Only 10 bytes are left below the limit, too few for the new body. The rewrite further down
  // meets the same limit, since it also stores its body at the end of the file.
  const auto index = pack->AppendEntry("..\\b.txt", content);
  ASSERT_FALSE(index.ok());
  EXPECT_NE(index.error().find("2 GiB"), std::string::npos) << index.error();
  EXPECT_EQ(FileSize(), 0x7FFFFFFF - 10);
  EXPECT_FALSE(pack->RewriteEntryBody(1, content).ok());
  EXPECT_EQ(FileSize(), 0x7FFFFFFF - 10);
  ExpectTableMatchesFile(pack->Entries(), path());
}

// One byte more than an entry can hold would store an entry that no reader unpacks: both
// writers refuse it by name, before compressing, and the pack stays as it was.
TEST_F(PackWriter, RefusesContentLargerThanAnEntryCanHold) {
  auto pack = Make({{"..\\a.txt", ToBytes("a")}}, 400);
  const Bytes before = test::ReadFile(path());
  // The limit is 1073741823 bytes, 2^30 - 1, so this is 1073741824. It is declared before the
  // cases because their lambdas hold it by reference.
  const UntouchedBytes tooLarge(size_t(MAX_ENTRY_BYTES) + 1);
  ASSERT_TRUE(tooLarge.ok());
  struct Case {
    const char* name;
    std::function<Status()> write;
  };
  const Case cases[] = {
      {"..\\b.txt",
       [&]() -> Status {
         // AppendEntry returns an index or a failure, so it is turned into a plain Status here and
         // both writers can go through the same checks.
         auto added = pack->AppendEntry("..\\b.txt", tooLarge.view());
         return added ? Status::Ok() : Status(added.failure());
       }},
      {"..\\a.txt", [&] { return pack->RewriteEntryBody(1, tooLarge.view()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = c.write();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), std::string(c.name) +
                             " holds 1073741824 bytes, more than the 1073741823 bytes an entry "
                             "can hold");
    // The cases share one pack, so this also makes sure that the second starts from the same bytes
    // as the first.
    EXPECT_EQ(test::ReadFile(path()), before);
    ExpectTableMatchesFile(pack->Entries(), path());
  }
}

}  // namespace
}  // namespace zrk
