#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "core/names/EntryFilter.h"
#include "core/names/FolderIndex.h"
#include "core/names/Gbk.h"

namespace zrk {
namespace {

EntryTable TableOf(const std::vector<std::pair<std::string, int32_t>>& names) {
  EntryTable table;
  for (const auto& [name, size] : names) {
    PackEntry e;
    e.unpackedSize = size;
    e.storedSize = size / 2;
    table.Add(name, e);
  }
  return table;
}

std::string Gbk(const std::string& utf8) { return Utf8TextToGbk(utf8).value(); }

// Every folder, depth first in the index's order, as "path: count size | leaf leaf", in UTF-8.
std::vector<std::string> Dump(const FolderIndex& index, const EntryTable& table) {
  std::vector<std::string> lines;
  std::vector<uint32_t> stack{FolderIndex::ROOT};
  while (!stack.empty()) {
    const uint32_t f = stack.back();
    stack.pop_back();
    std::string line = GbkToUtf8(index.Path(f)) + ": " + std::to_string(index.TotalEntries(f)) +
                       " " + std::to_string(index.TotalSize(f)) + " |";
    for (const uint32_t e : index.Entries(f)) line += " " + GbkToUtf8(index.LeafName(table, e));
    lines.push_back(line);
    const auto children = index.Children(f);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return lines;
}

TEST(FolderIndex, NamesMakeTheTree) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int32_t>> names;
    std::vector<std::string> tree;
  };
  const Case cases[] = {
      {"nested",
       {{"..\\data\\ui\\a.png", 10}, {"..\\data\\b.txt", 5}, {"..\\data\\ui\\c.png", 1}},
       {": 3 16 |", "data: 3 16 | b.txt", "data\\ui: 2 11 | a.png c.png"}},
      {"empty levels are skipped",
       {{"..\\data\\\\ui\\\\a.png", 1}, {"..\\data\\ui\\b.png", 1}, {"..\\\\c", 1}},
       {": 3 3 | c", "data: 2 2 |", "data\\ui: 2 2 | a.png b.png"}},
      {"names without ..\\ and with slashes",
       {{"data\\a.png", 1}, {"..\\data/b.png", 1}, {"top.ini", 1}, {"..\\", 1}},
       {": 4 4 | top.ini ", "data: 2 2 | a.png b.png"}},
      {"names differing only in case are two folders",
       {{"..\\Data\\a", 1}, {"..\\data\\a", 1}},
       {": 2 2 |", "Data: 1 1 | a", "data: 1 1 | a"}},
      {"GBK names, a backslash as second byte of a character",
       {{Gbk("..\\界面\\图标.dds"), 7}, {"..\\\x95\x5c\\x", 1}},
       {": 2 8 |", "\xe6\x98\x9e: 1 1 | x", "界面: 1 7 | 图标.dds"}},
      {"natural order of folders",
       {{"..\\m10\\a", 1}, {"..\\m2\\a", 1}, {"..\\M1\\a", 1}},
       {": 3 3 |", "M1: 1 1 | a", "m2: 1 1 | a", "m10: 1 1 | a"}},
      {"empty table", {}, {": 0 0 |"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EntryTable table = TableOf(c.names);
    const FolderIndex index = FolderIndex::Build(table);
    EXPECT_EQ(Dump(index, table), c.tree);
    for (uint32_t f = 0; f < index.FolderCount(); ++f)
      EXPECT_EQ(index.FindPath(index.Path(f)), f) << index.Path(f);
  }
}

TEST(FolderIndex, FindsFoldersAndWhatLiesUnderThem) {
  const EntryTable table = TableOf(
      {{"..\\a\\b\\1", 1}, {"..\\z", 2}, {"..\\a\\2", 3}, {"..\\a\\b\\c\\3", 4}, {"..\\ab\\4", 5}});
  const FolderIndex index = FolderIndex::Build(table);
  const uint32_t a = index.FindPath("a"), b = index.FindPath("a\\b"), c = index.FindPath("a\\b\\c");
  ASSERT_NE(a, FolderIndex::NONE);
  EXPECT_EQ(index.FindPath("a\\x"), FolderIndex::NONE);
  EXPECT_EQ(index.Child(a, "b"), b);
  EXPECT_EQ(index.Parent(c), b);
  EXPECT_EQ(index.Depth(c), 3u);
  EXPECT_TRUE(index.IsUnder(c, a));
  EXPECT_FALSE(index.IsUnder(a, c));
  EXPECT_FALSE(index.IsUnder(index.FindPath("ab"), a));
  EXPECT_EQ(index.EntriesUnder(a), (std::vector<size_t>{1, 3, 4}));
  EXPECT_EQ(index.EntriesUnder(FolderIndex::ROOT), (std::vector<size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(index.FolderOf(4), c);
  EXPECT_EQ(index.TotalStored(a), 0 + 1 + 2);  // stored sizes are halves, rounded down
}

TEST(FolderIndex, ContentsSortByEachColumnWithFoldersFirst) {
  EntryTable table = TableOf({{"..\\d\\file10.png", 30},
                              {"..\\d\\file2.TXT", 10},
                              {"..\\d\\sub\\x", 500},
                              {"..\\d\\File1.dds", 20},
                              {"..\\d\\readme", 20}});
  table.SetRemark(1, "b");
  table.SetRemark(2, "a");
  const FolderIndex index = FolderIndex::Build(table);
  const uint32_t d = index.FindPath("d");
  auto names = [&](FolderIndex::SortKey key, bool descending) {
    std::vector<std::string> out;
    for (const auto& item : index.Contents(table, d, key, descending))
      out.push_back(item.folder ? "[" + std::string(index.Name(item.id)) + "]"
                                : std::string(index.LeafName(table, item.id)));
    return out;
  };
  using K = FolderIndex::SortKey;
  EXPECT_EQ(names(K::Name, false),
            (std::vector<std::string>{"[sub]", "File1.dds", "file2.TXT", "file10.png", "readme"}));
  EXPECT_EQ(names(K::Name, true),
            (std::vector<std::string>{"[sub]", "readme", "file10.png", "file2.TXT", "File1.dds"}));
  // Equal sizes fall back on the name.
  EXPECT_EQ(names(K::Size, false),
            (std::vector<std::string>{"[sub]", "file2.TXT", "File1.dds", "readme", "file10.png"}));
  EXPECT_EQ(names(K::Packed, true),
            (std::vector<std::string>{"[sub]", "file10.png", "File1.dds", "readme", "file2.TXT"}));
  // No extension sorts first; extensions compare without case.
  EXPECT_EQ(names(K::Type, false),
            (std::vector<std::string>{"[sub]", "readme", "File1.dds", "file10.png", "file2.TXT"}));
  EXPECT_EQ(names(K::Remark, false),
            (std::vector<std::string>{"[sub]", "File1.dds", "readme", "file2.TXT", "file10.png"}));
}

TEST(FolderIndex, SizesFollowTheTable) {
  EntryTable table = TableOf({{"..\\a\\x", 1}, {"..\\a\\b\\y", 2}});
  FolderIndex index = FolderIndex::Build(table);
  table.SetBody(2, 0, 10, 100);
  index.RecountSizes(table);
  EXPECT_EQ(index.TotalSize(FolderIndex::ROOT), 101);
  EXPECT_EQ(index.TotalSize(index.FindPath("a\\b")), 100);
  EXPECT_EQ(index.TotalStored(index.FindPath("a")), 10);
}

TEST(NaturalCompare, OrdersNumbersByValue) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"file2", "file10", -1},
      {"file10", "file2", 1},
      {"a", "B", -1},
      {"B", "a", 1},
      {"ABC", "abc", -1},  // equal but for case: by bytes
      {"x1", "x01", -1},
      {"x01", "x1", 1},
      {"x1y", "x01z", -1},
      {"", "a", -1},
      {"a", "a", 0},
      {"a9", "a10b", -1},
      {Gbk("阿"), Gbk("不"), -1},  // GBK orders common characters by pinyin
      {"z", Gbk("阿"), -1},
      {"\x81\x41", "\x81\x61", -1},  // the second byte of a character is never folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NaturalCompare(c.a, c.b), c.expected) << c.a << " <> " << c.b;
    EXPECT_EQ(NaturalCompare(c.b, c.a), -c.expected) << c.b << " <> " << c.a;
  }
}

TEST(FolderIndex, AFolderOfManyEntriesSortsAsAFewDo) {
  // Enough entries to be sorted in two halves and merged; names repeat letters, numbers with
  // leading zeros and case, so that neighbours often tie on the first bytes.
  std::mt19937 random(11);
  const char* stems[] = {"a", "A", "file", "File", "file_0", "x1y", "Z"};
  EntryTable table;
  for (int i = 0; i < 40000; ++i) {
    PackEntry e;
    e.unpackedSize = int32_t(random() % 50);
    table.Add("..\\d\\" + std::string(stems[random() % 7]) + std::to_string(random() % 3000) + ".t",
              e);
  }
  const FolderIndex index = FolderIndex::Build(table);
  const uint32_t d = index.FindPath("d");
  using K = FolderIndex::SortKey;
  // Every name ends in ".t": by type, all tie and go by name.
  for (const K key : {K::Name, K::Size, K::Type}) {
    for (const bool descending : {false, true}) {
      const auto items = index.Contents(table, d, key, descending);
      ASSERT_EQ(items.size(), table.Size());
      for (size_t k = 1; k < items.size(); ++k) {
        const auto& x = items[k - 1];
        const auto& y = items[k];
        const int byName = NaturalCompare(index.LeafName(table, x.id), index.LeafName(table, y.id));
        int c = key == K::Size ? (table.At(x.id).unpackedSize > table.At(y.id).unpackedSize) -
                                     (table.At(x.id).unpackedSize < table.At(y.id).unpackedSize)
                : key == K::Type ? 0
                                 : byName;
        if (descending) c = -c;
        if (c == 0) c = byName;
        ASSERT_TRUE(c < 0 || (c == 0 && x.id < y.id)) << k << ": " << index.LeafName(table, x.id)
                                                      << " before " << index.LeafName(table, y.id);
      }
    }
  }
}

TEST(NaturalCompare, SortKeysOrderAsTheComparisonWhereverTheyDiffer) {
  // Random names over the characters where the order has its corners: digits with leading
  // zeros, letters in both cases, characters below, between and above the digits, GBK
  // characters (one whose second byte is an ASCII letter), and the end of the name.
  const std::vector<std::string> pieces = {
      "0",        "00",      "1",       "9",    "10",   "007",  "a",
      "A",        "z",       "_",       ".",    " ",    "/",    "\x81\x41",
      "\x81\x61", Gbk("阿"), Gbk("不"), "\xff", "\x81", "\x7f", "\x81\xff"};
  std::mt19937 random(7);
  auto name = [&] {
    std::string s;
    for (int n = int(random() % 5); n > 0; --n) s += pieces[random() % pieces.size()];
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    const std::string a = name(), b = name();
    std::string ka, kb;
    AppendNaturalSortKey(a, ka);
    AppendNaturalSortKey(b, kb);
    const int byKey = ka.compare(kb);
    const int expected = NaturalCompare(a, b);
    // Equal keys (names equal but for case and leading zeros) are left to the comparison.
    if (byKey == 0) continue;
    ASSERT_EQ(byKey < 0, expected < 0) << "\"" << a << "\" <> \"" << b << "\"";
  }
}

TEST(NameRanks, SortAsTheNamesDo) {
  // File names over the corners of the order (case, leading zeros, GBK characters, one whose
  // second byte is an ASCII letter, a lone lead byte), many of them repeated in several
  // folders, some with sizes, remarks and extensions that tie.
  const std::vector<std::string> pieces = {
      "0", "00",       "1",        "9",       "10",      "a",  "A",  "z",    "Z",   "_",
      ".", "\x81\x41", "\x81\x61", Gbk("阿"), Gbk("不"), ".T", ".t", "\xff", "\x81"};
  const std::vector<std::string> folders = {"..\\", "..\\d\\", "..\\D\\", "x/", "..\\d\\e\\"};
  std::mt19937 random(5);
  EntryTable table;
  for (int i = 0; i < 6000; ++i) {
    std::string leaf;
    for (int n = int(random() % 4) + 1; n > 0; --n) leaf += pieces[random() % pieces.size()];
    PackEntry e;
    e.unpackedSize = int32_t(random() % 4);
    e.storedSize = int32_t(random() % 3);
    table.Add(folders[random() % folders.size()] + leaf, e);
    if (random() % 5 == 0) table.SetRemark(table.Size(), pieces[random() % 6]);
  }
  const FolderIndex index = FolderIndex::Build(table);
  const auto ranks = NameRanks::Build(*FilterCorpus::Build(table));
  ASSERT_TRUE(ranks);
  ASSERT_EQ(ranks->Size(), table.Size());

  // Ranks order as NaturalCompare does; a shared rank means equal but for case.
  for (int i = 0; i < 200000; ++i) {
    const size_t a = random() % table.Size() + 1, b = random() % table.Size() + 1;
    const std::string_view la = index.LeafName(table, a), lb = index.LeafName(table, b);
    if (ranks->Of(a) == ranks->Of(b)) {
      ASSERT_EQ(LowerForFilter(la), LowerForFilter(lb)) << a << " " << b;
    } else {
      ASSERT_EQ(ranks->Of(a) < ranks->Of(b), NaturalCompare(la, lb) < 0) << la << " <> " << lb;
    }
  }

  // Sorting with the ranks gives the order of sorting by keys, for every column both ways:
  // hits in table order, a list in any order, and a folder with subfolders.
  std::vector<FolderIndex::Item> hits, shuffled;
  for (size_t e = 1; e <= table.Size(); ++e)
    if (random() % 3) hits.push_back({false, uint32_t(e)});
  shuffled = hits;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  using K = FolderIndex::SortKey;
  for (const K key : {K::Name, K::Size, K::Packed, K::Type, K::Remark}) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(testing::Message() << "key " << int(key) << (descending ? " descending" : ""));
      for (const auto* items : {&hits, &shuffled}) {
        auto byKeys = *items, byRanks = *items;
        index.SortEntries(table, byKeys, key, descending);
        index.SortEntries(table, byRanks, key, descending, &*ranks);
        ASSERT_EQ(byRanks, byKeys);
      }
      EXPECT_EQ(index.Contents(table, index.FindPath("d"), key, descending, &*ranks),
                index.Contents(table, index.FindPath("d"), key, descending));
    }
  }

  // Ranks of another table are not used.
  EntryTable shorter = TableOf({{"..\\b", 1}, {"..\\a", 2}});
  std::vector<FolderIndex::Item> two = {{false, 1}, {false, 2}};
  FolderIndex::Build(shorter).SortEntries(shorter, two, K::Name, false, &*ranks);
  EXPECT_EQ(two, (std::vector<FolderIndex::Item>{{false, 2}, {false, 1}}));

  const std::atomic<bool> stop{true};
  EXPECT_FALSE(NameRanks::Build(*FilterCorpus::Build(table), &stop));
}

TEST(FolderIndex, RenamingAFolderChangesOneLevelOfEachName) {
  struct Case {
    std::string name;
    uint32_t depth;
    std::string expected;
  };
  const Case cases[] = {
      {"..\\data\\ui\\a.png", 2, "..\\data\\gui\\a.png"},
      {"..\\data\\ui\\a.png", 1, "..\\gui\\ui\\a.png"},
      {"..\\data\\\\ui\\a.png", 2, "..\\data\\\\gui\\a.png"},  // empty levels do not count
      {"data/ui/a.png", 2, "data/gui/a.png"},
      {"..\\data\\a.png", 2, "..\\data\\a.png"},  // not that deep: unchanged
      {Gbk("..\\界面\\a"), 1, "..\\gui\\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenameFolderInName(c.name, c.depth, "gui"), c.expected);
}

}  // namespace
}  // namespace zrk
