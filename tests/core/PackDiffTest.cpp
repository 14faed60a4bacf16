// Comparing packs by unpacked content, and the names files below an unpack folder read back as.
#include <gtest/gtest.h>

#include "core/compare/PackDiff.h"
#include "core/pack/PayloadCodec.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::ToBytes;

// An entry of a fixture pack: its content stored at a compression level, or a body that does
// not unpack.
struct Entry {
  std::string name;
  std::string content;
  // Changes the stored bytes only; two levels of one content must still compare as equal.
  int level = DEFAULT_LEVEL;
  // The content is then not used: the stored bytes are replaced by ones that do not unpack.
  bool damaged = false;
};

// Lays the bodies one behind the other right after the directory, in the order of the entries, so
// an entry's place in the list plus one is its index in the pack.
Bytes PackOf(const std::vector<Entry>& entries) {
  std::vector<test::RawRecord> records;
  Bytes bodies;
  // 54 bytes and 304 for each record come before the first body: with two entries it starts at
  // 662.
  const int32_t dirEnd = int32_t(54 + entries.size() * 304);
  for (const Entry& e : entries) {
    auto body = MakeStoredBody(ToBytes(e.content), e.level);
    if (e.damaged) body->stored.assign(12, 0xAB);
    test::RawRecord r;
    r.name = e.name;
    // Taken before this body is appended, while the size of `bodies` is still the place where it
    // will start.
    r.bodyOffset = dirEnd + int32_t(bodies.size());
    r.storedSize = int32_t(body->stored.size());
    // The damaged fixtures have empty content, whose real size is 0. Declaring 5 makes the entry
    // promise bytes that its body cannot give, instead of passing for an empty entry.
    r.unpackedSize = e.damaged ? 5 : body->unpackedSize;
    bodies.insert(bodies.end(), body->stored.begin(), body->stored.end());
    records.push_back(r);
  }
  return test::LayOutPack(int32_t(records.size()), records, bodies);
}

// Writes the fixture and opens it from disk. A failed open is recorded here but cannot end the
// test from a helper that returns a value, so the caller has to check for null before using the
// pack.
std::unique_ptr<Pack> OpenFixture(const std::filesystem::path& path,
                                  const std::vector<Entry>& entries) {
  test::WriteFile(path, PackOf(entries));
  auto pack = Pack::Open(path.string(), OpenMode::ReadBodies);
  EXPECT_TRUE(pack.ok()) << pack.error();
  return pack ? std::move(*pack) : nullptr;
}

// The value of a status is its letter, so a changed "..\c" becomes "M ..\c" and a whole result can
// be compared as a list, order included.
std::vector<std::string> Lines(const DiffResult& diff) {
  std::vector<std::string> lines;
  for (const DiffLine& l : diff.lines)
    lines.push_back(std::string(1, char(l.status)) + " " + l.text);
  return lines;
}

TEST(PackDiff, PairsOfPacksGiveTheirLines) {
  const std::string text(3000, 'x');
  struct Case {
    const char* what;
    std::vector<Entry> oldEntries, newEntries;
    std::vector<std::string> lines;
    // How many notes come with the lines. The row with two damaged bodies expects 2, although only
    // one of the entries gives a line.
    size_t notes = 0;
  };
  // Lines are sorted by name first, whatever their status. In the row with a name twice, "1" meets
  // "1" and gives nothing, "2" meets "2x" and is changed, and "3" has no partner; the added line
  // still comes before the changed one. Between two packs letters must match exactly, so Up.TXT
  // and up.txt are a removal and an addition.
  const Case cases[] = {
      {"added, removed and changed, sorted by name",
       {{"..\\b", "2"}, {"..\\a", "1"}, {"..\\c", "3"}},
       {{"..\\d", "4"}, {"..\\c", "33"}, {"..\\a", "1"}},
       {"D ..\\b", "M ..\\c", "A ..\\d"}},
      {"the same content stored at another level is equal",
       {{"..\\t.txt", text, 1}},
       {{"..\\t.txt", text, 12}},
       {}},
      {"stored bytes of the same length that differ",
       {{"..\\s", "abc"}},
       {{"..\\s", "abd"}},
       {"M ..\\s"}},
      {"a name twice pairs in order; a third is added",
       {{"..\\n", "1"}, {"..\\n", "2"}},
       {{"..\\n", "1"}, {"..\\n", "2x"}, {"..\\n", "3"}},
       {"A ..\\n", "M ..\\n"}},
      {"a name twice on the old side only",
       {{"..\\n", "1"}, {"..\\n", "1"}},
       {{"..\\n", "1"}},
       {"D ..\\n"}},
      {"control characters in names are escaped",
       {{"..\\a\nb", "1"}},
       {{"..\\a\nb", "2"}, {"..\\t\x01", "3"}},
       {"M ..\\a%0Ab", "A ..\\t%01"}},
      {"GBK names and case",
       {{"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", "gbk"}, {"..\\Up.TXT", "u"}},
       {{"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", "gbk"}, {"..\\up.txt", "u"}},
       {"D ..\\Up.TXT", "A ..\\up.txt"}},
      {"a body that does not unpack counts as the empty file unpack writes",
       {{"..\\bad", "", DEFAULT_LEVEL, true}, {"..\\bad2", "", DEFAULT_LEVEL, true}},
       {{"..\\bad", ""}, {"..\\bad2", "content"}},
       {"M ..\\bad2"},
       2},
      {"two empty packs", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the packs, so that they are closed before the folder is removed.
    test::TempDir dir;
    auto oldPack = OpenFixture(dir / "old.zrk", c.oldEntries);
    auto newPack = OpenFixture(dir / "new.zrk", c.newEntries);
    ASSERT_TRUE(oldPack && newPack);
    // The lines and their order must not depend on how many threads share the work.
    for (unsigned threads : {1u, 3u}) {
      DiffOptions options;
      options.threads = threads;
      auto diff = DiffPacks(*oldPack, *newPack, options);
      ASSERT_TRUE(diff.ok()) << diff.error();
      EXPECT_EQ(Lines(*diff), c.lines);
      EXPECT_EQ(diff->notes.size(), c.notes);
    }
  }
}

TEST(PackDiff, LinesCarryIndexesAndSizesAndThePatchTakesAddedAndChanged) {
  test::TempDir dir;
  auto oldPack = OpenFixture(dir / "old.zrk",
                             {{"..\\keep", "same"}, {"..\\edit", "12345"}, {"..\\gone", "x"}});
  auto newPack = OpenFixture(dir / "new.zrk",
                             {{"..\\new", "abc"}, {"..\\edit", "1234567"}, {"..\\keep", "same"}});
  auto diff = DiffPacks(*oldPack, *newPack);
  ASSERT_TRUE(diff.ok()) << diff.error();
  // "..\keep" moves from index 1 to 3 and gives no line: a new position alone is no change.
  ASSERT_EQ(Lines(*diff), (std::vector<std::string>{"M ..\\edit", "D ..\\gone", "A ..\\new"}));
  const DiffLine& edit = diff->lines[0];
  EXPECT_EQ(edit.oldIndex, 2u);
  EXPECT_EQ(edit.newIndex, 2u);
  EXPECT_EQ(edit.oldSize, 5);
  EXPECT_EQ(edit.newSize, 7);
  // A side without the entry has size -1, since 0 is the size of an empty entry, and index 0,
  // since indexes start at 1.
  EXPECT_EQ(diff->lines[1].newSize, -1);
  EXPECT_EQ(diff->lines[2].oldIndex, 0u);
  // Only "..\edit" and "..\keep" are on both sides.
  EXPECT_EQ(diff->compared, 2u);
  // Indexes in the new pack, ascending: "..\new" is 1 and "..\edit" is 2, though their lines come
  // the other way round. The removed entry has none there.
  EXPECT_EQ(AddedOrChanged(*diff), (std::vector<size_t>{1, 2}));

  DiffOptions stop;
  // A progress callback that returns false ends the comparison with an error, not with the lines
  // found so far.
  stop.progress = [](size_t, size_t) { return false; };
  auto stopped = DiffPacks(*oldPack, *newPack, stop);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.kind(), ErrorKind::Cancelled);
}

// An entry whose file is there in other letters is compared with it, as the game's Windows
// would find it; where more than one entry or file could pair, none does.
TEST(PackDiff, AFolderFileInOtherLettersIsItsEntrysFile) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> lines;
  };
  // An exact name pairs first, so a.txt is taken and A.TXT is left over as added. Other letters
  // pair only when one entry and one file remain for each other; with two candidates on either
  // side, all of them are listed as added or removed, even with equal content.
  const Case cases[] = {
      {"same content", {{"..\\data\\logo.png", "L"}}, {{"Data/Logo.PNG", "L"}}, {}},
      {"changed", {{"..\\Up.TXT", "u"}}, {{"up.txt", "U"}}, {"M ..\\Up.TXT"}},
      {"the exact file wins",
       {{"..\\a.txt", "a"}},
       {{"a.txt", "a"}, {"A.TXT", "a"}},
       {"A ..\\A.TXT"}},
      {"two files that could be it",
       {{"..\\x.txt", "x"}},
       {{"X.txt", "x"}, {"x.TXT", "x"}},
       {"A ..\\X.txt", "A ..\\x.TXT", "D ..\\x.txt"}},
      {"two entries that could be it",
       {{"..\\y.txt", "y"}, {"..\\Y.txt", "y"}},
       {{"Y.TXT", "y"}},
       {"A ..\\Y.TXT", "D ..\\Y.txt", "D ..\\y.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // The pack lies beside the compared folder, not in it, or it would itself count as an added
    // file.
    auto pack = OpenFixture(dir / "p.zrk", c.entries);
    ASSERT_TRUE(pack);
    for (const auto& [path, content] : c.files) {
      std::filesystem::create_directories((dir / "folder" / path).parent_path());
      // Rows with X.txt and x.TXT need a file system that tells case apart; elsewhere the second
      // write would replace the first file.
      test::WriteFile(dir / "folder" / path, content);
    }
    auto diff = DiffPackWithFolder(*pack, dir / "folder");
    ASSERT_TRUE(diff.ok()) << diff.error();
    EXPECT_EQ(Lines(*diff), c.lines);
    for (const DiffLine& l : diff->lines) {
      if (l.status == DiffStatus::Changed) {
        // The line shows the entry's name, "..\Up.TXT", but the file must be opened by the name it
        // has on disk. Only one row has a changed line, so its name can stand here.
        EXPECT_EQ(l.file, "up.txt") << "read under its own name";
      }
    }
  }
}

TEST(PackDiff, AFileReadsBackAsTheNameUnpackWritesToIt) {
  struct Case {
    const char* path;
    const char* name;  // nullptr: refused
  };
  // Paths are UTF-8 with '/', names are GBK with '\' and a leading "..\". An escape is accepted
  // only where unpack would write it: %25 gives '%' and %FF the byte 0xFF, but %41 is refused
  // because unpack writes a plain 'A', which is another file.
  const Case cases[] = {
      {"data/ui/new.png", "..\\data\\ui\\new.png"},
      {"Top.INI", "..\\Top.INI"},
      {"数据/图.txt", "..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt"},
      {"gbk/bad%FF.txt", "..\\gbk\\bad\xff.txt"},  // the escape unpack writes for a non-GBK byte
      {"100%25.txt", "..\\100%.txt"},
      {"a%41.txt", nullptr},         // would read back as "aA.txt"
      {"back\\slash.txt", nullptr},  // a backslash in a file name splits the entry name
      {"ctl\x01.txt", nullptr},
      {"emoji\xf0\x9f\x98\x80.txt", nullptr},
      {"bad\xff.txt", nullptr},
      {"c:/x.txt", nullptr},  // a drive to Windows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto name = EntryNameForFile(c.path);
    if (!c.name) {
      EXPECT_FALSE(name.ok());
      continue;
    }
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(*name, c.name);
  }
  // The limit is 260 bytes, counted on the entry name with its prefix and separators: 3 + 258 is
  // one too many, while 3 + 200 + 1 + 56 just fits.
  EXPECT_FALSE(EntryNameForFile(std::string(258, 'l')).ok()) << "261 bytes with ..\\";
  EXPECT_TRUE(EntryNameForFile(std::string(200, 'l') + "/" + std::string(56, 'l')).ok());
}

}  // namespace
}  // namespace zrk
