#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/names/EntryFilter.h"
#include "core/names/Gbk.h"

namespace zrk {
namespace {

std::string Gbk(const std::string& utf8) { return Utf8TextToGbk(utf8).value(); }

TEST(EntryFilter, MatchesNamesAndRemarks) {
  struct Case {
    std::string filter, name, remark;
    bool match;
  };
  const Case cases[] = {
      {"", "..\\a.png", "", true},
      {"png", "..\\UI\\LOGO.PNG", "", true},  // A-Z without case
      {"LOGO", "..\\ui\\logo.png", "", true},
      {"xyz", "..\\ui\\logo.png", "", false},
      {"tree", "..\\a.dds", "a Tree", true},  // the remark counts too
      {"*.png", "..\\ui\\a.png", "", true},
      {"*.png", "..\\ui\\a.png.bak", "", false},
      {"a?.txt", "..\\data\\a1.txt", "", true},  // the file name alone may match
      {"a?.txt", "..\\data\\a12.txt", "", false},
      {"..\\data\\*", "..\\data\\x\\y", "", true},
      {"?.txt", Gbk("..\\图.txt"), "", true},  // '?' is one character
      {"*ui*", "..\\a.png", "main ui", true},
      {Gbk("界面"), Gbk("..\\界面\\a.png"), "", true},
      // "a" is the second byte of 慳 (0x91 0x61): no match inside a character.
      {"a", "..\\\x91\x61.x", "", false},
      {"A", "..\\\x81\x41", "", false},   // nor is a character's second byte lowered
      {"*a", "..\\\x91\x61", "", false},  // nor does a pattern end inside one
      {"*" + Gbk("图"), Gbk("..\\图"), "", true},
      {"*.png", ".png", "", true},
      {"*.png", "png", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EntryFilter(c.filter).Matches(c.name, c.remark), c.match)
        << c.filter << " ~ " << c.name << " / " << c.remark;
}

EntryTable SampleTable() {
  EntryTable table;
  for (const char* name : {"..\\ui\\Logo.png", "..\\ui\\a.txt", "..\\snd\\b.ogg", "..\\ui\\png",
                           "..\\x\\\x91\x61png", "..\\c.dds"})
    table.Add(name, PackEntry{});
  table.SetRemark(6, "PNG source");
  return table;
}

// A corpus made a slice at a time, `slice` names per step, then finished with the rest.
std::shared_ptr<const FilterCorpus> InSlices(const EntryTable& table, size_t slice, size_t steps) {
  FilterCorpusBuilder builder(table);
  for (size_t k = 0; k < steps && !builder.Step(table, slice); ++k) {
  }
  return builder.Finish(table);
}

TEST(EntryFilter, SearchesAWholeCorpus) {
  const EntryTable table = SampleTable();
  // Made at once, in slices to the end, and cut short by a search that needs it.
  for (const auto& corpus :
       {FilterCorpus::Build(table), InSlices(table, 2, 10), InSlices(table, 4, 1)}) {
    struct Case {
      const char* filter;
      std::vector<uint32_t> hits;
    };
    const Case cases[] = {
        {"png", {1, 4, 5, 6}},  // 4 and 5 by name, 6 by its remark
        {"*.png", {1}},
        {"ui", {1, 2, 4}},
        {"??", {}},
        {"*", {1, 2, 3, 4, 5, 6}},
        {"", {1, 2, 3, 4, 5, 6}},
        {"png\\", {}},  // a hit may not run into the next name
        {"a", {2}},     // 5 holds "a" only as the second byte of a character
    };
    for (const Case& c : cases) {
      const auto hits = FilterEntries(*corpus, EntryFilter(c.filter));
      ASSERT_TRUE(hits) << c.filter;
      EXPECT_EQ(*hits, c.hits) << c.filter;
      // The corpus search gives what the one-entry rule gives.
      std::vector<uint32_t> slow;
      for (size_t i = 1; i <= table.Size(); ++i)
        if (EntryFilter(c.filter).Matches(table.Name(i), table.Remark(i))) slow.push_back(i);
      EXPECT_EQ(*hits, slow) << c.filter;
    }
  }
}

TEST(EntryFilter, AStoppedSearchGivesNothing) {
  EntryTable table;
  for (int i = 0; i < 100000; ++i) table.Add("..\\data\\file" + std::to_string(i), PackEntry{});
  const auto corpus = FilterCorpus::Build(table);
  std::atomic<bool> stop{true};
  EXPECT_FALSE(FilterEntries(*corpus, EntryFilter("file"), &stop));
  EXPECT_FALSE(FilterEntries(*corpus, EntryFilter("*7"), &stop));
  stop = false;
  EXPECT_EQ(FilterEntries(*corpus, EntryFilter("file99999"), &stop)->size(), 1u);
}

TEST(EntryFilter, ALargeTableSearchedInTwoHalvesGivesWhatTheOneEntryRuleGives) {
  // Large enough to be searched in two halves at once; names around the middle, where the
  // halves meet, and at both ends.
  EntryTable table;
  const int n = 70001;
  for (int i = 0; i < n; ++i)
    table.Add("..\\data\\" + std::string(i % 3 ? "ui" : "snd") + "\\f" + std::to_string(i) +
                  (i % 7 ? ".png" : ".ogg"),
              PackEntry{});
  table.SetRemark(35001, "middle png");
  const auto corpus = FilterCorpus::Build(table);
  for (const char* text : {"f3500", "*.ogg", "snd\\f350??.png", "??", "png", "f70000", "f0.ogg"}) {
    const EntryFilter filter(text);
    const auto hits = FilterEntries(*corpus, filter);
    ASSERT_TRUE(hits) << text;
    std::vector<uint32_t> slow;
    for (size_t i = 1; i <= table.Size(); ++i)
      if (filter.Matches(table.Name(i), table.Remark(i))) slow.push_back(uint32_t(i));
    EXPECT_EQ(*hits, slow) << text;
  }
}

TEST(EntryFilter, AnyTextFoundInManyNamesIsWhatTheOneEntryRuleFinds) {
  // Names of every length over characters that make near misses (GBK characters whose second
  // byte is a letter, repeated letters), and texts of one to six bytes: wherever a text sits
  // against the ends of names and of the blocks the search steps through.
  const std::vector<std::string> pieces = {"a",        "b",        "ab",      ".", "png", "\\",
                                           "\x91\x61", "\x81\x41", Gbk("图"), "0", "aab"};
  std::mt19937 random(3);
  auto text = [&](int most) {
    std::string s;
    for (int n = int(random() % most) + 1; n > 0; --n) s += pieces[random() % pieces.size()];
    return s;
  };
  EntryTable table;
  for (int i = 0; i < 3000; ++i) table.Add(random() % 20 ? text(12) : std::string(), PackEntry{});
  const auto corpus = FilterCorpus::Build(table);
  for (int t = 0; t < 300; ++t) {
    std::string typed = text(3);
    typed.resize(std::min<size_t>(typed.size(), 1 + random() % 6));
    const auto hits = FilterEntries(*corpus, EntryFilter(typed));
    ASSERT_TRUE(hits);
    std::vector<uint32_t> slow;
    for (size_t i = 1; i <= table.Size(); ++i)
      if (EntryFilter(typed).Matches(table.Name(i), {})) slow.push_back(uint32_t(i));
    ASSERT_EQ(*hits, slow) << typed;
    // "*text" is looked for as an ending; "**text" the long way.
    EXPECT_EQ(FilterEntries(*corpus, EntryFilter("*" + typed)),
              FilterEntries(*corpus, EntryFilter("**" + typed)))
        << typed;
  }
}

TEST(EntryFilter, ACorpusIsASnapshot) {
  EntryTable table = SampleTable();
  const auto corpus = FilterCorpus::Build(table);
  table.SetName(1, "..\\gone");
  table.SetRemark(6, "");
  EXPECT_EQ(*FilterEntries(*corpus, EntryFilter("png")), (std::vector<uint32_t>{1, 4, 5, 6}));
}

}  // namespace
}  // namespace zrk
