#include <gtest/gtest.h>

#include <random>

#include "core/names/CaseTwins.h"

namespace zrk {
namespace {

EntryTable TableOf(const std::vector<std::string>& names) {
  EntryTable t;
  for (const std::string& n : names) t.Add(n, {});
  return t;
}

// 0xC4 0x41 is one GBK character whose second byte is 'A': it must not fold to 0xC4 0x61,
// which is another character.
const std::string WIDE_A = "..\\\xC4\x41.txt";
const std::string WIDE_LOWER_A = "..\\\xC4\x61.txt";

TEST(CaseTwins, FindsTheEntryANewNameWouldMeetOnADiskThatIgnoresCase) {
  const EntryTable t = TableOf(
      {"..\\adduser\\README.gz", "..\\data\\a.ini", "..\\data\\A.INI", WIDE_A, "..\\data\\x.txt"});
  struct Case {
    std::string name;
    size_t except;
    size_t found;
  };
  const Case cases[] = {
      {"..\\adduser\\readme.gz", 0, 1},  // a twin that holds capitals
      {"..\\ADDUSER\\README.GZ", 0, 1},  // capitals the other way round
      {"..\\adduser\\readme.gz", 1, 0},  // the entry itself (a rename that changes case)
      {"..\\data\\A.INI", 0, 3},         // an exact equal beats an earlier twin
      {"..\\data\\a.ini", 3, 2},         // ... and without it the twin is found
      {"..\\data\\a.in", 0, 0},          // a prefix is no twin
      {WIDE_LOWER_A, 0, 0},              // second bytes of GBK characters keep their case
      {"..\\\xC4\x41.TXT", 0, 4},        // while the letters around them fold
      {"..\\data\\x.txt\\", 0, 0},       // one byte longer
      {"", 0, 0},
  };
  const NameIgnoringCaseIndex index(t);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " except " + std::to_string(c.except));
    EXPECT_EQ(FindNameIgnoringCase(t, c.name, c.except), c.found);
    EXPECT_EQ(index.Find(c.name, c.except), c.found);
  }
  EXPECT_FALSE(SameNameIgnoringCase(WIDE_A, WIDE_LOWER_A));
  EXPECT_TRUE(SameNameIgnoringCase("..\\Ab\xC4\x41", "..\\aB\xC4\x41"));
}

TEST(CaseTwins, TheIndexFollowsAppendsAndRenamesAndAgreesWithTheScan) {
  EntryTable t;
  std::mt19937 rng(3);
  auto randomName = [&] {
    std::string n = "..\\";
    const int length = 1 + int(rng() % 4);
    for (int k = 0; k < length; ++k) n += "aAbB\\"[rng() % 5];
    return n;
  };
  for (int i = 0; i < 40; ++i) t.Add(randomName(), {});
  NameIgnoringCaseIndex index(t);
  // Appends and renames far past the first bucket count, as a long sync or mount would make.
  for (int step = 0; step < 400; ++step) {
    if (rng() % 2) {
      index.Update(t.Add(randomName(), {}));
    } else {
      const size_t i = 1 + rng() % t.Size();
      t.SetName(i, randomName());
      index.Update(i);
    }
    const std::string probe = randomName();
    const size_t except = rng() % (t.Size() + 1);
    ASSERT_EQ(index.Find(probe, except), FindNameIgnoringCase(t, probe, except))
        << probe << " at step " << step;
  }
}

}  // namespace
}  // namespace zrk
