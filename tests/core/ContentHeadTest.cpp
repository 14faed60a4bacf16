#include <gtest/gtest.h>

#include <random>

#include "core/pack/ContentHead.h"
#include "core/pack/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;
using test::ToBytes;

TEST(ContentHead, ReadsTheStartOfAnEntryOrTellsWhyNot) {
  std::mt19937 rng(7);
  const Bytes big = test::CompressibleNoise(rng, size_t(1) << 20);
  const Bytes small = ToBytes("a small text");
  TempDir dir;
  const auto path = dir / "Data.zrk";
  test::WritePackFile(path, {{"..\\big.bin", big}, {"..\\small.txt", small}, {"..\\empty", {}}});
  auto open = [&] { return std::move(*Pack::Open(path.string(), OpenMode::ReadOnly)); };
  Bytes file = test::ReadFile(path);
  const PackEntry bigEntry = open()->Entries().At(1);
  const PackEntry smallEntry = open()->Entries().At(2);

  {
    auto pack = open();
    EXPECT_EQ(*ReadContentHead(*pack, 1, 1000), Bytes(big.begin(), big.begin() + 1000));
    EXPECT_EQ(*ReadContentHead(*pack, 1, big.size() + 10), big) << "all of it when shorter";
    EXPECT_EQ(*ReadContentHead(*pack, 2, 1000), small);
    EXPECT_EQ(*ReadContentHead(*pack, 3, 1000), Bytes{});
    EXPECT_EQ(ReadContentHead(*pack, 4, 1000).kind(), ErrorKind::NotFound);
  }
  // The check sum at the end of the big body is spoilt: only a read to the end sees it.
  file[size_t(bigEntry.bodyOffset + bigEntry.storedSize - 1)] ^= 0xFF;
  // The small body's stream is spoilt from its start.
  for (int i = 2; i < 6; ++i) file[size_t(smallEntry.bodyOffset + i)] ^= 0xFF;
  test::WriteFile(path, file);
  {
    auto pack = open();
    EXPECT_FALSE(pack->ReadContent(1).ok());
    EXPECT_EQ(*ReadContentHead(*pack, 1, 1000), Bytes(big.begin(), big.begin() + 1000));
    EXPECT_EQ(ReadContentHead(*pack, 2, 1000).kind(), ErrorKind::Malformed);
  }
  // Cut off inside the big body, past the part asked for: still damage, as a read says.
  file.resize(size_t(bigEntry.bodyOffset + bigEntry.storedSize / 2));
  test::WriteFile(path, file);
  auto pack = open();
  const auto head = ReadContentHead(*pack, 1, 1000);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.failure().message, pack->ReadContent(1).failure().message);
}

}  // namespace
}  // namespace zrk
