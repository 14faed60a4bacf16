// The directory stream is what `zrk list`, `find` and `info` read: it must hand out exactly the
// table that a full open reads, refuse what a full open refuses, and never mix two tables.
#include <gtest/gtest.h>

#include <chrono>

#include "core/pack/DirectoryStream.h"
#include "core/pack/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using namespace std::chrono_literals;
using test::RawRecord;
using test::TempDir;

// A record with its name copied: the stream's names last only until its next block.
struct Copied {
  // Its own `name` still points into the stream's block, so compare the string beside it once
  // another block has been read.
  DirectoryRecord record;
  std::string name;
  PackEntry numbers;
};

// Drains the stream. A block of zero records is the end and leaves `status` as it was; a failure
// is put into `status` and the records read so far are returned. A short list therefore proves
// nothing until the caller has looked at `status`.
std::vector<Copied> ReadAll(DirectoryStream& stream, Status& status) {
  std::vector<Copied> all;
  for (;;) {
    auto n = stream.NextBlock();
    if (!n) {
      status = n.failure();
      return all;
    }
    if (*n == 0) return all;
    for (size_t k = 0; k < *n; ++k) {
      const DirectoryRecord r = stream.Record(k);
      // `k` counts from 0 within the current block, so the numbers are fetched here, before the
      // next block takes its place.
      all.push_back({r, std::string(r.name), stream.Numbers(k)});
    }
  }
}

// Names of every shape the name field can hold, over more than one block of records.
TEST(DirectoryStream, HandsOutTheTableAFullOpenReads) {
  TempDir dir;
  std::vector<RawRecord> records;
  // The 260 x's fill the whole name field and leave no room for a terminator, so the reader must
  // stop at the field's end.
  const std::string shapes[] = {"..\\data\\a.ini", "..\\\xbd\xe7\xc3\xe6\\b.png",
                                "100%.txt",        std::string(260, 'x'),
                                "ctl\x01\x1b",     "",
                                "bad\xff"};
  // Seven shapes over 5000 records repeat each name more than 700 times, so records are matched by
  // position and not by name.
  for (size_t i = 0; i < 5000; ++i) {
    RawRecord r;
    r.name = shapes[i % std::size(shapes)];
    // The offset and the unpacked size differ in every record, so numbers taken from a neighbour
    // would show. No body is read: the offsets end at 14,997, inside a directory that reaches to
    // 54 + 5000 * 304 = 1,520,054.
    r.bodyOffset = int32_t(i * 3);
    r.storedSize = int32_t(i % 11);
    r.unpackedSize = int32_t(i);
    r.afterName = "junk";
    records.push_back(r);
  }
  const auto path = dir / "Data.zrk";
  test::WriteFile(path, test::LayOutPack(int32_t(records.size()), records, Bytes(16, 0)));
  auto pack = Pack::Open(path.string(), OpenMode::ReadOnly);
  ASSERT_TRUE(pack.ok()) << pack.error();
  auto stream = DirectoryStream::Open(path.string());
  ASSERT_TRUE(stream.ok()) << stream.error();
  Status status;
  const auto all = ReadAll(**stream, status);
  ASSERT_TRUE(status.ok()) << status.error();
  const EntryTable& t = (*pack)->Entries();
  ASSERT_EQ(all.size(), t.Size());
  EXPECT_EQ((*stream)->Count(), t.Size());
  // The table counts from 1 and the vector from 0. `r.index` must run on across blocks and not
  // start again with each one.
  for (size_t i = 1; i <= t.Size(); ++i) {
    const DirectoryRecord& r = all[i - 1].record;
    const std::string& name = all[i - 1].name;
    SCOPED_TRACE(i);
    ASSERT_EQ(r.index, i);
    ASSERT_EQ(name, t.Name(i));
    // Three of the seven shapes count as plain: the ASCII path, the 260 x's and the empty name.
    // The percent sign, the control bytes, the GBK bytes and the stray 0xFF each make a name not
    // plain.
    ASSERT_EQ(r.plainName,
              name == "..\\data\\a.ini" || name == std::string(260, 'x') || name.empty());
    ASSERT_EQ(all[i - 1].numbers.recordPos, t.At(i).recordPos);
    ASSERT_EQ(all[i - 1].numbers.bodyOffset, t.At(i).bodyOffset);
    ASSERT_EQ(all[i - 1].numbers.storedSize, t.At(i).storedSize);
    ASSERT_EQ(all[i - 1].numbers.unpackedSize, t.At(i).unpackedSize);
  }
}

TEST(DirectoryStream, RefusesWhatAFullOpenRefuses) {
  TempDir dir;
  struct Case {
    const char* what;
    Bytes file;
  };
  RawRecord one;
  one.name = "a";
  // The third case promises 3 records, which need 54 + 3 * 304 = 966 bytes, while one record gives
  // 358. In the last, the count times 304 is far beyond 32 bits, so a product cut to that width
  // could look small enough.
  const Case cases[] = {
      {"too short for a count", Bytes(20, 0)},
      {"negative count", test::LayOutPack(-1, {})},
      {"directory past the end", test::LayOutPack(3, {one})},
      {"directory past 2 GiB", test::LayOutPack(0x7FFFFFFF, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "bad.zrk";
    test::WriteFile(path, c.file);
    // The full open supplies the expected kind and wording, so a change to its messages needs no
    // change here as long as the stream follows.
    auto full = Pack::Open(path.string(), OpenMode::ReadOnly);
    auto stream = DirectoryStream::Open(path.string());
    ASSERT_FALSE(full.ok());
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.kind(), full.kind());
    EXPECT_EQ(stream.error(), full.error());
  }
  auto missing = DirectoryStream::Open((dir / "none.zrk").string());
  EXPECT_EQ(missing.kind(), ErrorKind::NotFound);
  auto folder = DirectoryStream::Open(dir.path().string());
  EXPECT_EQ(folder.kind(), ErrorKind::CannotOpen);
}

// A writer that runs between two blocks ends the stream; one that holds the pack makes the
// stream wait and then give up, as every reader does.
TEST(DirectoryStream, AWriteBetweenBlocksEndsTheStreamAndAHeldLockMakesItWait) {
  TempDir dir;
  const auto path = dir / "Data.zrk";
  std::vector<std::pair<std::string, Bytes>> entries;
  // Enough entries for more than one block, which the check on `first` confirms; with a single
  // block there would be nothing left for the writer to disturb.
  for (int i = 0; i < 5000; ++i)
    entries.emplace_back("..\\e" + std::to_string(i), test::ToBytes("x"));
  test::WritePackFile(path, entries);
  auto stream = DirectoryStream::Open(path.string());
  ASSERT_TRUE(stream.ok()) << stream.error();
  auto first = (*stream)->NextBlock();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_LT(*first, entries.size());
  {
    // The writer opens while the stream is still alive, so a stream between blocks does not shut
    // writers out. The scope closes the writer before the next block is asked for.
    auto writer = Pack::Open(path.string());
    ASSERT_TRUE(writer.ok()) << writer.error();
    ASSERT_TRUE((*writer)->AppendEntry("..\\new", test::ToBytes("y")).ok());
  }
  auto second = (*stream)->NextBlock();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.kind(), ErrorKind::Changed) << second.error();

  const auto saved = PackLockWait();
  // Shortened so that the blocked open gives up soon; the saved value is put back for whatever
  // opens a pack later.
  SetPackLockWait(100ms);
  {
    auto holder = Pack::Open(path.string(), OpenMode::Exclusive);
    ASSERT_TRUE(holder.ok()) << holder.error();
    auto blocked = DirectoryStream::Open(path.string());
    EXPECT_EQ(blocked.kind(), ErrorKind::Busy) << blocked.error();
  }
  SetPackLockWait(saved);
  // The exclusive holder is gone by now, and a fresh stream reads the new table whole: 5000
  // entries and the appended one.
  auto again = DirectoryStream::Open(path.string());
  ASSERT_TRUE(again.ok()) << again.error();
  Status status;
  EXPECT_EQ(ReadAll(**again, status).size(), entries.size() + 1);
  EXPECT_TRUE(status.ok()) << status.error();
}

}  // namespace
}  // namespace zrk
