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

  // Ignoring case: A-Z and a-z are one letter, in sets too; no other character changes.
  struct Folded {
    const char* pattern;
    const char* text;
    bool exact, anyCase;
  };
  const Folded folded[] = {
      {"*.png", "LOGO.PNG", false, true},
      {"a?C", "Abc", false, true},
      {"[a-c]x", "BX", false, true},
      {"[A-Z].ini", "q.ini", false, true},
      {"[!a-c]x", "Bx", true, false},
      {"图?.TXT", "图a.txt", false, true},
      {"é.txt", "É.txt", false, false},
      {"[@]", "`", false, false},  // the neighbours of A-Z and a-z are no letters
  };
  for (const Folded& c : folded) {
    EXPECT_EQ(GlobMatches(c.pattern, c.text, false), c.exact) << c.pattern << " ~ " << c.text;
    EXPECT_EQ(GlobMatches(c.pattern, c.text, true), c.anyCase) << c.pattern << " ~ " << c.text;
  }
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
      {"data/ui/Logo.PNG", 2},           {"data/ui/logo.png", 2},     {"数据/图.txt", 3},
      {"..\\数据\\图.txt", 3},           {"..\\..\\evil.txt", 5},     {"evil.txt", 0},
      {"data\\config\\game.ini", 0},     {"data/config", 0},          {"..\\DATA\\UI\\logo.png", 2},
      {"..\\..\\EVIL.txt", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup.Find(c.name), c.index) << c.name;

  EXPECT_EQ(lookup.Match("data/config/*"), (std::vector<size_t>{1, 4}));
  EXPECT_EQ(lookup.Match("*.PNG"), (std::vector<size_t>{2}));
  EXPECT_EQ(lookup.Match("*.png"), (std::vector<size_t>{2}));
  EXPECT_TRUE(lookup.Match("*.png", false).empty());
  EXPECT_EQ(lookup.Match("数据/*"), (std::vector<size_t>{3}));
  EXPECT_EQ(lookup.Match("*evil*"), (std::vector<size_t>{5}));
  EXPECT_TRUE(lookup.Match("*.wav").empty());
}

// A folder is what lies below it, in either form and with or without its separator: never an
// entry that merely starts with its name. Exact letters first, else A-Z in any case.
TEST(NameLookup, FoldersAndExclusions) {
  EntryTable t;
  for (const char* name : {"..\\data\\config\\a.ini", "..\\data\\Config\\b.ini",
                           "..\\data\\configs.txt", "..\\data\\ui\\logo.png"})
    t.Add(name, {});
  NameLookup lookup(t);
  struct Folder {
    const char* typed;
    std::vector<size_t> below;
  };
  const Folder folders[] = {
      {"data/config", {1}},
      {"data/Config/", {2}},
      {"..\\data\\config\\", {1}},
      {"DATA/CONFIG", {1, 2}},
      {"./data", {1, 2, 3, 4}},
      {"data/conf", {}},
      {"data/configs.txt", {}},
      {"", {}},
      {"/", {}},
  };
  for (const Folder& f : folders) EXPECT_EQ(lookup.Below(f.typed), f.below) << f.typed;

  struct Pick {
    const char* typed;
    bool picks;  // ..\data\Config\b.ini, path data/Config/b.ini
  };
  const Pick picks[] = {
      {"*.INI", true},      {"data/config", true},       {"..\\DATA\\", true},
      {"data/conf", false}, {"data/config/b.ini", true}, {"data/config/b", false},
      {"b.ini", false},     {"*/b.ini", true},
  };
  for (const Pick& p : picks)
    EXPECT_EQ(TypedPicks(p.typed, "..\\data\\Config\\b.ini", "data/Config/b.ini"), p.picks)
        << p.typed;
  EXPECT_FALSE(TypedPicks("*.INI", "..\\data\\Config\\b.ini", "data/Config/b.ini", true));
  EXPECT_EQ(lookup.PickedByAny({"*.png", "data/CONFIG"}), (std::vector<size_t>{1, 2, 4}));
}

// Case twins are both named by letters that are neither's; what a name finding nothing may
// have meant is at most three entries, each name once.
TEST(NameLookup, TwinsAndSuggestions) {
  EntryTable t;
  for (const char* name : {"..\\a\\x.ini", "..\\a\\X.INI", "..\\b\\x.ini", "..\\b\\x.ini",
                           "..\\c\\X.ini", "..\\d\\y.ini"})
    t.Add(name, {});
  NameLookup lookup(t);
  EXPECT_EQ(lookup.FindAll("a/X.ini"), (std::vector<size_t>{1, 2}));
  EXPECT_EQ(lookup.FindAll("a/X.INI"), std::vector<size_t>{2});
  EXPECT_EQ(lookup.FindAll("..\\B\\X.INI"), std::vector<size_t>{3});
  struct Case {
    const char* typed;
    std::vector<size_t> meant;
  };
  const Case cases[] = {
      {"X.INI", {1, 2, 3}},     // the file name, in three folders (c's is the fourth)
      {"c\\x.ini", {5, 1, 2}},  // the other separator first
      {"..\\d/Y.INI", {6}},     // mixed separators, and letters
      {"e/y.ini", {6}},        {"a/x.ini/", {}}, {"zz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup.Suggest(c.typed), c.meant) << c.typed;
  EXPECT_EQ(lookup.Suggest("x.ini", 5), (std::vector<size_t>{1, 2, 3, 5}));
}

}  // namespace
}  // namespace zrk
