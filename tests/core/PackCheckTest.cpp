// The rules behind `zrk info` and `zrk verify`, on tables made in code.
#include <gtest/gtest.h>

#include "core/pack/PackCheck.h"

namespace zrk {
namespace {

// Sets just the three numbers under test; the other fields of the entry keep their defaults.
PackEntry Numbers(int32_t offset, int32_t stored, int32_t unpacked) {
  PackEntry e;
  e.bodyOffset = offset;
  e.storedSize = stored;
  e.unpackedSize = unpacked;
  return e;
}

TEST(PackCheck, EntryNumbers) {
  // A file of 1000 bytes whose directory ends at 358 (one record).
  struct Case {
    PackEntry e;
    // The exact text expected back; empty when the numbers are accepted.
    std::string problem;
  };
  // A body may start at 358 at the earliest and end at 1000 at the latest: 990 + 10 passes, 991 +
  // 10 does not. The last sum is 2147485600, more than an int32_t holds, so it has to be made in
  // 64 bits.
  const Case cases[] = {
      {Numbers(358, 10, 20), ""},
      {Numbers(990, 10, 20), ""},  // ends exactly at the end of the file
      {Numbers(0, 0, 0), ""},      // an empty entry needs no body
      {Numbers(358, -1, 20), "negative stored size -1"},
      {Numbers(358, 10, -5), "negative unpacked size -5"},
      {Numbers(358, 0, 7), "no stored bytes for 7 unpacked bytes"},
      {Numbers(357, 10, 20), "body at 357 overlaps the directory"},
      {Numbers(-4, 10, 20), "body at -4 overlaps the directory"},
      {Numbers(991, 10, 20), "body at 991 + 10 runs past the end of the file (1000)"},
      {Numbers(2147483600, 2000, 20),
       "body at 2147483600 + 2000 runs past the end of the file (1000)"},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckEntryNumbers(c.e, 1000, 358), c.problem)
        << c.e.bodyOffset << " " << c.e.storedSize << " " << c.e.unpackedSize;
}

TEST(PackCheck, LayoutCountsSharedAndOverlappingBodiesOnce) {
  struct Case {
    const char* what;
    std::vector<PackEntry> entries;
    int64_t fileSize;
    // The lowest offset is -1 when no entry has a body.
    int64_t lowest, unreferenced;
  };
  const int64_t dir2 = 54 + 2 * 304;  // 662
  // The gap row covers 662 to 672 and 682 to 692 of 702 bytes: 10 lie between the bodies and 10
  // behind them, so 20 are unreferenced. A body past the end counts only up to the end of the
  // file, and a file shorter than its directory gives 0, not a negative number.
  const Case cases[] = {
      {"empty pack", {}, 54, -1, 0},
      {"empty pack with junk", {}, 100, -1, 46},
      {"two bodies, a gap", {Numbers(dir2, 10, 1), Numbers(dir2 + 20, 10, 1)}, dir2 + 40, dir2, 20},
      {"one body shared", {Numbers(dir2, 10, 1), Numbers(dir2, 10, 1)}, dir2 + 10, dir2, 0},
      {"overlapping bodies", {Numbers(dir2, 10, 1), Numbers(dir2 + 5, 10, 1)}, dir2 + 15, dir2, 0},
      {"a body past the end",
       {Numbers(dir2, 10, 1), Numbers(dir2 + 5, 100, 1)},
       dir2 + 20,
       dir2,
       0},
      {"empty and negative entries", {Numbers(0, 0, 0), Numbers(5, -3, 1)}, dir2 + 8, -1, 8},
      {"directory cut short", {Numbers(0, 0, 0), Numbers(0, 0, 0)}, 300, -1, 0},
  };
  for (const Case& c : cases) {
    EntryTable t;
    for (const PackEntry& e : c.entries) t.Add("..\\x", e);
    const PackLayout got = MeasurePack(t, c.fileSize);
    EXPECT_EQ(got.entries, c.entries.size()) << c.what;
    // The directory's end follows from the entry count alone: 662 for two entries, even where the
    // file has only 300 bytes.
    EXPECT_EQ(got.directoryEnd, 54 + int64_t(c.entries.size()) * 304) << c.what;
    EXPECT_EQ(got.lowestBodyOffset, c.lowest) << c.what;
    EXPECT_EQ(got.unreferencedBytes, c.unreferenced) << c.what;
  }
}

}  // namespace
}  // namespace zrk
