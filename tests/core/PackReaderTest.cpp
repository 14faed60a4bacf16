/*
 * Lays out pack files byte by byte, damaged ones included, opens them with Pack::Open and compares
 * the table and the body reads with what was laid out. The format relied on is a count at byte 50,
 * then 304-byte records from byte 54, with entries numbered from 1. A directory whose count cannot
 * be right makes Open fail, while a bad offset or size inside a record passes Open and matters
 * only once that body is read. The last tests cover read-only packs and body reads from several
 * threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"
#include "support/Fixtures.h"
#include "support/Needs.h"

namespace zrk {
namespace {

using test::LayOutPack;
using test::RawRecord;
using test::TempDir;
using test::ToBytes;
using test::WriteFile;

// Failure is recorded with EXPECT, which does not end the calling test, so a null pointer comes
// back and the caller must ASSERT on it before use. The file lives in the caller's TempDir, which
// has to be declared before the pack so that it is destroyed after it.
std::unique_ptr<Pack> OpenBytes(const TempDir& dir, const Bytes& bytes,
                                OpenMode mode = OpenMode::ReadWrite) {
  WriteFile(dir / "Data.zrk", bytes);
  auto pack = Pack::Open((dir / "Data.zrk").string(), mode);
  EXPECT_TRUE(pack.ok()) << pack.error();
  return pack.ok() ? std::move(*pack) : nullptr;
}

TEST(PackReader, ReadsEveryFieldOfTheDirectory) {
  TempDir dir;
  RawRecord full;
  full.name = std::string(260, 'n');  // fills the field, no terminator
  full.bodyOffset = 7;
  full.storedSize = 8;
  full.unpackedSize = 9;
  RawRecord junk;
  junk.name = "..\\a.txt";
  junk.afterName = "garbage after the terminator";
  junk.reserved.fill(0xAB);  // never interpreted
  // A negative offset and impossible sizes must come through Open unchanged: the directory read
  // reports the fields as they are and leaves judging them to the body reads.
  junk.bodyOffset = -5;
  junk.storedSize = 0x7FFFFFFF;
  junk.unpackedSize = -1;
  RawRecord empty;
  auto pack = OpenBytes(dir, LayOutPack(3, {full, junk, empty}, {}, 0xEE));
  ASSERT_TRUE(pack);
  const EntryTable& t = pack->Entries();
  ASSERT_EQ(t.Size(), 3u);
  EXPECT_EQ(t.Name(1), full.name);
  EXPECT_EQ(t.Name(2), "..\\a.txt");
  EXPECT_EQ(t.Name(3), "");
  EXPECT_EQ(t.At(1).bodyOffset, 7);
  EXPECT_EQ(t.At(1).storedSize, 8);
  EXPECT_EQ(t.At(1).unpackedSize, 9);
  EXPECT_EQ(t.At(2).bodyOffset, -5);
  EXPECT_EQ(t.At(2).storedSize, 0x7FFFFFFF);
  EXPECT_EQ(t.At(2).unpackedSize, -1);
  // recordPos is the file position of the record's offset field, behind the 260 name bytes, not
  // the start of the record. For entry 2 that is 54 + 304 + 260 = 618.
  for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(t.At(i).recordPos, 54 + int32_t(i - 1) * 304 + 260);
  EXPECT_TRUE(t.Remark(1).empty());
}

TEST(PackReader, CountZeroGivesAnEmptyTable) {
  TempDir dir;
  auto pack = OpenBytes(dir, LayOutPack(0, {}));
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->Entries().Size(), 0u);
}

TEST(PackReader, ManyEntriesCrossReadBlocks) {
  TempDir dir;
  std::vector<RawRecord> records(5000);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].name = "..\\e\\" + std::to_string(i);
    records[i].unpackedSize = int32_t(i);
  }
  auto pack = OpenBytes(dir, LayOutPack(int32_t(records.size()), records));
  ASSERT_TRUE(pack);
  ASSERT_EQ(pack->Entries().Size(), records.size());
  // The directory is read 2048 records at a time, so 2048 and 2049 lie on either side of the first
  // block border, 4096 ends the second block and 5000 ends the short last one. Entry i was laid
  // out from records[i - 1], hence the shift by one.
  for (size_t i : {1u, 2048u, 2049u, 4096u, 5000u}) {
    EXPECT_EQ(pack->Entries().Name(i), records[i - 1].name);
    EXPECT_EQ(pack->Entries().At(i).unpackedSize, int32_t(i - 1));
  }
}

// The viewer reads a directory on a worker and must be able to give up on it at quit.
TEST(PackReader, ReportsTheDirectoryReadBlockByBlockAndStopsWhenAsked) {
  TempDir dir;
  std::vector<RawRecord> records(5000);
  for (size_t i = 0; i < records.size(); ++i) records[i].name = "..\\e\\" + std::to_string(i);
  WriteFile(dir / "Data.zrk", LayOutPack(int32_t(records.size()), records));
  const std::string path = (dir / "Data.zrk").string();

  {
    std::vector<std::pair<size_t, size_t>> heard;
    auto all = Pack::Open(path, OpenMode::ReadWrite, [&](size_t done, size_t total) {
      heard.emplace_back(done, total);
      return true;
    });
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_EQ((*all)->Entries().Size(), records.size());
    // Progress is told after a block, as records done so far: 5000 records make two full blocks
    // and a rest of 904, so the last call reports done equal to total.
    EXPECT_EQ(heard,
              (std::vector<std::pair<size_t, size_t>>{{2048, 5000}, {4096, 5000}, {5000, 5000}}));
  }

  for (const OpenMode mode : {OpenMode::ReadWrite, OpenMode::Exclusive}) {
    int calls = 0;
    // The first call returns true and the second false, so the read gives up after 4096 of the
    // 5000 records. A third call would show that it went on after being refused.
    auto stopped = Pack::Open(path, mode, [&](size_t, size_t) { return ++calls < 2; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.kind(), ErrorKind::Cancelled);
    EXPECT_EQ(calls, 2) << "the read ends at the first refusal";
    // A stopped read holds no lock: the pack opens for writing at once.
    auto again = Pack::Open(path, OpenMode::Exclusive);
    ASSERT_TRUE(again.ok()) << again.error();
  }
}

TEST(PackReader, RefusesMalformedDirectories) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  // Two records need 54 + 2 * 304 = 662 bytes but the second case holds only one record, 358
  // bytes. The third count also runs past the end of its file, yet the message must name the
  // offset range, so that check has to come before the one against the file size. A file of 52
  // bytes ends inside the count, which takes bytes 50 to 53.
  const Case cases[] = {
      {"negative count", LayOutPack(-1, {}), "negative"},
      {"count past the end", LayOutPack(2, {RawRecord{}}), "past the end"},
      {"count past the offset range", LayOutPack(0x7FFFFFFF, {}), "2 GiB offset range"},
      {"too short for a count", Bytes(52, 0), "too short"},
      {"empty file", Bytes(), "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "Data.zrk", c.bytes);
    auto pack = Pack::Open((dir / "Data.zrk").string());
    ASSERT_FALSE(pack.ok());
    EXPECT_NE(pack.error().find(c.message), std::string::npos) << pack.error();
  }
}

// A sparse file can claim any size without holding the bytes: the count alone must neither
// pass for a directory nor make the reader reserve memory for it.
TEST(PackReader, RefusesAHugeCountInASparseFileThatSeemsLargeEnough) {
  // The largest count whose directory still ends within a signed 32-bit offset. With 54 and 304
  // this is 7064090, ending at 2147483414; one record more ends at 2147483718, which is 71 past
  // INT32_MAX.
  const int64_t lastFitting = (int64_t(INT32_MAX) - PACK_DIRECTORY_OFFSET) / PACK_RECORD_SIZE;
  for (const int64_t count : {int64_t(0x7FFFFFFF), int64_t(70'000'000), lastFitting + 1}) {
    SCOPED_TRACE(count);
    TempDir dir;
    WriteFile(dir / "Data.zrk", LayOutPack(int32_t(count), {}));
    // Grows the file to exactly the size the count asks for, so a comparison with the file size
    // alone would accept it. The product is computed in 64 bits because count is int64_t.
    std::filesystem::resize_file(dir / "Data.zrk",
                                 uintmax_t(PACK_DIRECTORY_OFFSET + count * PACK_RECORD_SIZE));
    auto pack = Pack::Open((dir / "Data.zrk").string(), OpenMode::ReadOnly);
    ASSERT_FALSE(pack.ok());
    EXPECT_EQ(pack.kind(), ErrorKind::Malformed);
    EXPECT_NE(pack.error().find("2 GiB offset range"), std::string::npos) << pack.error();
  }
}

TEST(PackReader, NeverCreatesAMissingPack) {
  TempDir dir;
  // No mode is given, so this is the default, writable open, the one that could create a file by
  // mistake.
  auto pack = Pack::Open((dir / "missing.zrk").string());
  EXPECT_FALSE(pack.ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.zrk"));
  EXPECT_FALSE(Pack::Open(dir.path().string()).ok()) << "a folder is not a pack";
}

TEST(PackReader, BodyCutShortByTheEndOfTheFileReadsShort) {
  TempDir dir;
  const auto body = MakeStoredBody(ToBytes("some content that compresses a little, a little"));
  RawRecord r;
  r.name = "..\\cut.txt";
  r.bodyOffset = 54 + 304;
  r.storedSize = int32_t(body->stored.size());
  r.unpackedSize = body->unpackedSize;
  // The record promises the full stored size while the file ends three bytes earlier.
  // ReadStoredBody hands back the bytes that exist, and only ReadContent, which has to unpack
  // them, turns the shortage into an error.
  Bytes tail(body->stored.begin(), body->stored.end() - 3);
  auto pack = OpenBytes(dir, LayOutPack(1, {r}, tail));
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->ReadStoredBody(1).size(), tail.size());
  const auto content = pack->ReadContent(1);
  ASSERT_FALSE(content.ok()) << "a cut body is damage, not empty content";
  EXPECT_EQ(content.kind(), ErrorKind::Malformed);
  EXPECT_TRUE(pack->ReadStoredBody(0).empty()) << "index outside the table";
  EXPECT_TRUE(pack->ReadStoredBody(2).empty()) << "index outside the table";
}

TEST(PackReader, ForgedStoredSizeReadsOnlyWhatTheFileHolds) {
  TempDir dir;
  RawRecord r;
  r.name = "..\\big";
  r.bodyOffset = 54 + 304;
  // Added to the offset 358 this passes INT32_MAX, so the end of the body cannot be computed in 32
  // bits.
  r.storedSize = 0x7FFFFFF0;
  auto pack = OpenBytes(dir, LayOutPack(1, {r}, Bytes(10, 1)));
  ASSERT_TRUE(pack);
  Bytes buffer;
  EXPECT_EQ(pack->ReadStoredBodyInto(1, buffer), 10u);
  // The buffer must be sized from the 10 bytes left in the file, not from the nearly 2 GiB the
  // record claims.
  EXPECT_LT(buffer.size(), 1000u);
}

TEST(PackReader, ReadOnlyFileOpensForReadingAndRefusesWrites) {
  TempDir dir;
  test::WritePackFile(dir / "Data.zrk", {{"..\\a.txt", ToBytes("old")}});
  test::UnwritableFile lock(dir / "Data.zrk");
  if (!lock.ok()) ZRK_SKIP_WITHOUT("unwritable", "cannot make a file unwritable here");
  // The default mode asks for writing, but a file that cannot be written still opens, as a
  // read-only pack, instead of failing.
  auto pack = Pack::Open((dir / "Data.zrk").string());
  ASSERT_TRUE(pack.ok()) << pack.error();
  EXPECT_TRUE((*pack)->IsReadOnly());
  EXPECT_EQ(test::ContentOf(*(*pack), 1), ToBytes("old"));
  const Status s = (*pack)->RewriteEntryBody(1, ToBytes("new"));
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("read-only"), std::string::npos);
  EXPECT_FALSE((*pack)->AppendEntry("..\\b.txt", ToBytes("b")).ok());
}

TEST(PackReader, ReadOnlyModeRefusesWrites) {
  TempDir dir;
  test::WritePackFile(dir / "Data.zrk", {{"..\\a.txt", ToBytes("old")}});
  auto pack = Pack::Open((dir / "Data.zrk").string(), OpenMode::ReadOnly);
  ASSERT_TRUE(pack.ok());
  EXPECT_TRUE((*pack)->IsReadOnly());
  EXPECT_FALSE((*pack)->RewriteEntryBody(1, ToBytes("new")).ok());
  // Comparing the whole file shows that the refusal came before any byte was written, not after a
  // partial write.
  EXPECT_EQ(test::ReadFile(dir / "Data.zrk"), test::MakePack({{"..\\a.txt", ToBytes("old")}}));
}

TEST(PackReader, BodiesReadFromSeveralThreadsAtOnce) {
  TempDir dir;
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 64; ++i)
    entries.emplace_back("..\\f" + std::to_string(i), Bytes(1000 + i * 37, uint8_t(i)));
  test::WritePackFile(dir / "Data.zrk", entries);
  auto pack = Pack::Open((dir / "Data.zrk").string(), OpenMode::ReadOnly);
  ASSERT_TRUE(pack.ok());
  // The threads only count mismatches; the single check runs after all of them are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (size_t i = 1 + t % 2; i <= entries.size(); i += 2)
          if (test::ContentOf(*(*pack), i) != entries[i - 1].second) ++wrong;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zrk
