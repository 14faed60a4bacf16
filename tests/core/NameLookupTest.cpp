#include <gtest/gtest.h>

#include "core/names/NameLookup.h"

namespace zrk {
namespace {

TEST(NameLookup, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*.ini", "..\\data\\a.ini", true},  // '*' crosses folders
      {"*.ini", "..\\data\\a.png", false},
      {"data/*/*.png", "data/ui/logo.png", true},
      {"data/*.png", "data/ui/logo.png", true},
      {"?.ini", "a.ini", true},
      {"?.ini", "ab.ini", false},
      {"?.txt", "图.txt", true},  // '?' is one character, not one byte
      {"??.txt", "图.txt", false},
      {"[ab].ini", "b.ini", true},
      {"[!ab].ini", "b.ini", false},
      {"[^ab].ini", "c.ini", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[图表]", "表", true},
      {"[abc", "[abc", true},                    // no closing bracket: an ordinary '['
      {"..\\data\\*", "..\\data\\a.ini", true},  // a backslash is no escape
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlobMatches(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  EXPECT_TRUE(IsGlobPattern("a*"));
  EXPECT_TRUE(IsGlobPattern("[x]"));
  EXPECT_FALSE(IsGlobPattern("..\\data\\a.ini"));
}

TEST(NameLookup, EitherFormFindsTheEntry) {
  EntryTable t;
  t.Add("..\\data\\config\\game.ini", {});
  t.Add("..\\data\\ui\\Logo.PNG", {});
  t.Add("..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", {});  // ..\数据\图.txt
  t.Add("..\\data\\config\\game.ini", {});          // a second entry of the same name
  t.Add("..\\..\\evil.txt", {});                    // no unpack path
  NameLookup lookup(t);
  struct Case {
    const char* name;
    size_t index;
  };
  const Case cases[] = {
      {"..\\data\\config\\game.ini", 1}, {"data/config/game.ini", 1}, {"./data/config/game.ini", 1},
      {"data/ui/Logo.PNG", 2},           {"data/ui/logo.png", 0},     {"数据/图.txt", 3},
      {"..\\数据\\图.txt", 3},           {"..\\..\\evil.txt", 5},     {"evil.txt", 0},
      {"data\\config\\game.ini", 0},     {"data/config", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup.Find(c.name), c.index) << c.name;

  EXPECT_EQ(lookup.Match("data/config/*"), (std::vector<size_t>{1, 4}));
  EXPECT_EQ(lookup.Match("*.PNG"), (std::vector<size_t>{2}));
  EXPECT_EQ(lookup.Match("数据/*"), (std::vector<size_t>{3}));
  EXPECT_EQ(lookup.Match("*evil*"), (std::vector<size_t>{5}));
  EXPECT_TRUE(lookup.Match("*.wav").empty());
}

}  // namespace
}  // namespace zrk
