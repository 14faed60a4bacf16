// The content that unpack writes for an entry, and why a damaged one is written empty: the
// answer that exporting and the comparisons of a pack with a pack or a folder share.
#include <gtest/gtest.h>

#include "core/export/ExportEngine.h"
#include "core/pack/PayloadCodec.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::ToBytes;

// All rows share one pack: a directory record for each row, then the whole body, then twelve junk
// bytes. A row picks its body by offset and sizes alone, so damage is only a matter of where the
// record points and what it declares.
TEST(ContentAsWritten, EachDamagedBodyIsWrittenEmptyWithItsFault) {
  const auto good = MakeStoredBody(ToBytes("hello, world"));
  ASSERT_TRUE(good);
  const Bytes junk(12, 0xAB);
  struct Case {
    const char* what;
    int32_t bodyOffset;  // from the end of the directory, unless `absolute`
    bool absolute;
    int32_t storedSize;
    int32_t unpackedSize;
    size_t inFile;  // StoredBytesInFile
    std::string content;
    BodyFault fault;
  };
  const int32_t goodSize = int32_t(good->stored.size());
  const int32_t unpacked = int32_t(good->unpackedSize);
  const Case cases[] = {
      {"a whole body", 0, false, goodSize, unpacked, size_t(goodSize), "hello, world",
       BodyFault::None},
      {"no content declared", 0, false, 0, 0, 0, "", BodyFault::None},
      {"content declared without stored bytes", 0, false, 0, 5, 0, "", BodyFault::OutsideThePack},
      {"a body past the end of the file", 1 << 30, true, 100, 500, 0, "",
       BodyFault::OutsideThePack},
      {"a body at a negative offset", -8, true, 100, 500, 0, "", BodyFault::OutsideThePack},
      {"a body that runs past the end of the file", goodSize, false, 1000, 500, junk.size(), "",
       BodyFault::OutsideThePack},
      {"stored bytes that do not unpack", goodSize, false, int32_t(junk.size()), 5, junk.size(), "",
       BodyFault::DoesNotUnpack},
  };
  // Body offsets in a record count from the start of the file, so the end of the directory must be
  // known before a record is made. It moves by one record with each row added to the table. Offset
  // 0 in a row then means the whole body, and goodSize means the first junk byte.
  const int32_t dirEnd = int32_t(PACK_DIRECTORY_OFFSET + std::size(cases) * PACK_RECORD_SIZE);
  std::vector<test::RawRecord> records;
  for (const Case& c : cases) {
    test::RawRecord r;
    r.name = "..\\entry";
    r.bodyOffset = c.absolute ? c.bodyOffset : dirEnd + c.bodyOffset;
    r.storedSize = c.storedSize;
    r.unpackedSize = c.unpackedSize;
    records.push_back(r);
  }
  Bytes tail = good->stored;
  tail.insert(tail.end(), junk.begin(), junk.end());
  test::TempDir dir;
  test::WriteFile(dir / "Data.zrk", test::LayOutPack(int32_t(records.size()), records, tail));
  auto pack = Pack::Open((dir / "Data.zrk").string(), OpenMode::ReadBodies);
  ASSERT_TRUE(pack.ok()) << pack.error();
  const int64_t fileSize = dirEnd + int64_t(tail.size());
  // The rows share these two buffers, so bytes left by one row would show in a later row that
  // expects empty content.
  Bytes stored, unpackedBytes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Entries count from 1, so row i is entry i + 1. Where 1000 stored bytes are declared but 12
    // remain, the answer is 12.
    EXPECT_EQ(StoredBytesInFile((*pack)->Entries().At(i + 1), fileSize), c.inFile) << c.what;
    // Starts as a fault, so the rows without damage pass only if the call sets None.
    BodyFault fault = BodyFault::DoesNotUnpack;
    const ByteView content =
        ContentAsWritten(**pack, i + 1, fileSize, stored, unpackedBytes, fault);
    EXPECT_EQ(std::string(content.begin(), content.end()), c.content) << c.what;
    EXPECT_EQ(fault, c.fault) << c.what;
  }
}

}  // namespace
}  // namespace zrk
