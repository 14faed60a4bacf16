// What users of tar, 7z, rsync and git reach for: list -l and -h, diff -p, --exclude in diff
// and sync, the removals that patch --changed cannot carry, and the note that compact would
// free space.
#include <gtest/gtest.h>

#include <regex>

#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;
using test::ToBytes;

// Runs zrk with `args` as its command line and gives back its exit status, stdout and stderr.
// `args` is a copy, so putting the program's path in front leaves the caller's list as it was.
test::RunResult Zrk(std::vector<std::string> args) {
  args.insert(args.begin(), ZRK_BIN);
  return RunProgram(args);
}

// The literals here are UTF-8 while the game texts in the packs are GBK, so they pass through this
// on their way into a fixture. What zrk prints is compared with the UTF-8 literals directly.
std::string Gbk(const std::string& utf8) { return Utf8TextToGbk(utf8).value(); }

// Every entry's name and content, in table order.
std::vector<std::pair<std::string, std::string>> Contents(const fs::path& pack) {
  auto p = Pack::Open(pack.string(), OpenMode::ReadBodies);
  // EXPECT and not ASSERT: googletest's fatal checks return without a value, so they fit only
  // functions that return void. A pack that does not open is recorded here as a failure, and the
  // caller gets an empty list.
  EXPECT_TRUE(p.ok()) << p.error();
  std::vector<std::pair<std::string, std::string>> out;
  if (!p) return out;
  // Entry indexes run from 1 to Size() inclusive. Each name is copied into a string of its own, so
  // the result outlives the pack, which goes away on return.
  for (size_t i = 1; i <= (*p)->Entries().Size(); ++i)
    out.emplace_back(std::string((*p)->Entries().Name(i)), test::ToText(test::ContentOf(**p, i)));
  return out;
}

// The ratio is the share saved: 1 - 1000/4000 gives 75%, and 1 - 1572864/3565158 = 0.559 gives
// 56%. An empty entry has no ratio and shows a dash; one that grew, 1025 bytes packed from 1023,
// shows 0% and not a negative number. The last line takes its ratio from the sums, 1 -
// 1585129/4618756 = 0.657 or 66%, and not as a mean of the rows.
TEST(ConveniencesCli, ListLongAndHumanSizesLineUp) {
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string();
  // Only the directory is read: the records' numbers are the fixture.
  auto record = [](std::string name, int32_t stored, int32_t unpacked) {
    test::RawRecord r;
    r.name = std::move(name);
    // 54 + 5 * 304 = 1574 is the end of a directory of five records, which info prints at the end
    // of this test. With another number of records, the 5 here, the 5 given to LayOutPack and that
    // expected line must change together.
    r.bodyOffset = 54 + 5 * 304;
    r.storedSize = stored;
    r.unpackedSize = unpacked;
    return r;
  };
  test::WriteFile(
      pack, test::LayOutPack(
                5, {record("..\\a.ini", 1000, 4000), record("..\\data\\b.dds", 1572864, 3565158),
                    record("..\\empty.txt", 0, 0), record("..\\k.txt", 1025, 1023),
                    record("..\\\xca\xfd\\m.ogg", 10240, 1048575)}));
  auto r = Zrk({"list", "-l", pack});
  ASSERT_EQ(r.code, 0) << r.err;
  // The name comes last, so its length cannot disturb the columns. The GBK bytes CA FD in the
  // fifth name are printed as UTF-8.
  EXPECT_EQ(r.out,
            "      Size     Packed Ratio  Name\n"
            "---------- ---------- -----  ----\n"
            "      4000       1000   75%  ..\\a.ini\n"
            "   3565158    1572864   56%  ..\\data\\b.dds\n"
            "         0          0     -  ..\\empty.txt\n"
            "      1023       1025    0%  ..\\k.txt\n"
            "   1048575      10240   99%  ..\\数\\m.ogg\n"
            "---------- ---------- -----  ----\n"
            "   4618756    1585129   66%  5 entries\n");
  // Rounded up, as ls -h does: never shown smaller than it is.
  r = Zrk({"list", "-lh", pack});
  ASSERT_EQ(r.code, 0) << r.err;
  // Below 1024 the byte count stands as it is. Above, 4000/1024 = 3.91 gives 4.0K and 1025/1024 =
  // 1.001 gives 1.1K, while 10240 is 10K with no decimal. 1048575, one byte short of 1M, would
  // round up to 1024K and so moves on to 1.0M. The totals are rounded from the exact sums and not
  // added up from the rounded rows: 4618756/1048576 = 4.405 gives 4.5M.
  EXPECT_EQ(r.out,
            "  Size Packed Ratio  Name\n"
            "------ ------ -----  ----\n"
            "  4.0K   1000   75%  ..\\a.ini\n"
            "  3.4M   1.5M   56%  ..\\data\\b.dds\n"
            "     0      0     -  ..\\empty.txt\n"
            "  1023   1.1K    0%  ..\\k.txt\n"
            "  1.0M    10K   99%  ..\\数\\m.ogg\n"
            "------ ------ -----  ----\n"
            "  4.5M   1.6M   66%  5 entries\n");
  // Plain list stays one name a line; -h alone, or -l with --json, is a usage error.
  r = Zrk({"list", pack});
  EXPECT_EQ(r.out, "..\\a.ini\n..\\data\\b.dds\n..\\empty.txt\n..\\k.txt\n..\\数\\m.ogg\n");
  EXPECT_EQ(Zrk({"list", "-h", pack}).code, 2);
  EXPECT_EQ(Zrk({"list", "-l", "--json", pack}).code, 2);
  // With -h taken by the size format, help is asked for by its long option.
  EXPECT_NE(Zrk({"list", "--help"}).out.find("--human-readable"), std::string::npos);

  r = Zrk({"info", "-h", pack});
  ASSERT_EQ(r.code, 0) << r.err;
  // 1574 bytes are 1.54K, rounded up to 1.6K as in the list. The directory end is an offset and
  // stays an exact number even with -h.
  EXPECT_NE(r.out.find("file size: 1.6K\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("directory end: 1574\n"), std::string::npos) << r.out;
}

// Two packs of a GBK ini with a change near each end, a text that loses its last line
// break, an ini whose new bytes are no GBK, and a picture.
class DiffPatchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ini =
        "[设置]\r\n名字=甲\r\na=1\r\nb=2\r\nc=3\r\nd=4\r\ne=5\r\nf=6\r\ng=7\r\nh=8\r\n音量=3\r\n";
    std::string changed = ini;
    // The counts are UTF-8 bytes, not characters: 3 for the name here, and 3 + 3 + 2 = 8 for the
    // volume setting below.
    changed.replace(changed.find("甲"), 3, "乙");
    changed.replace(changed.find("音量=3"), 8, "音量=5");
    test::WritePackFile(oldPack(), {{"..\\data\\game.ini", ToBytes(Gbk(ini))},
                                    {"..\\data\\readme.txt", ToBytes("one\ntwo\n")},
                                    {"..\\data\\bad.ini", ToBytes("a=1\n")},
                                    {"..\\data\\ui\\logo.dds", Bytes(200, 1)},
                                    {"..\\data\\same.txt", ToBytes("same\n")}});
    // FF starts no GBK character, so bad.ini cannot be shown as text although its old side could.
    // same.txt is equal in both packs and must stay out of the output.
    test::WritePackFile(newPack(), {{"..\\data\\game.ini", ToBytes(Gbk(changed))},
                                    {"..\\data\\readme.txt", ToBytes("one\ntwo")},
                                    {"..\\data\\bad.ini", ToBytes("a=\xff\n")},
                                    {"..\\data\\ui\\logo.dds", Bytes(200, 2)},
                                    {"..\\data\\same.txt", ToBytes("same\n")}});
  }
  std::string oldPack() const { return (dir_ / "Old.zrk").string(); }
  std::string newPack() const { return (dir_ / "Data.zrk").string(); }
  // googletest builds a new fixture object for each test, so each has a folder of its own and may
  // overwrite a pack without disturbing the others.
  TempDir dir_;
};

// Shared by the comparison of two packs and that of a pack with a folder. The GBK text comes out
// as UTF-8, and the carriage returns stay in the lines because they belong to the content.
const char* const GAME_INI_HUNKS =
    "@@ -1,5 +1,5 @@\n"
    " [设置]\r\n"
    "-名字=甲\r\n"
    "+名字=乙\r\n"
    " a=1\r\n"
    " b=2\r\n"
    " c=3\r\n"
    "@@ -8,4 +8,4 @@\n"
    " f=6\r\n"
    " g=7\r\n"
    " h=8\r\n"
    "-音量=3\r\n"
    "+音量=5\r\n";

// In readme.txt only the last line break is lost. That makes "two" a changed line, shown as
// removed and added, and the marker after it is what tells the two apart.
TEST_F(DiffPatchCli, ShowsChangedTextsAsUnifiedDiffsAndOthersAsBinary) {
  const auto r = Zrk({"diff", "-p", oldPack(), newPack()});
  // Status 1 means that differences were found, as with diff(1); a usage error is 2.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, std::string("M ..\\data\\bad.ini\n"
                               "Binary entries differ\n"
                               "M ..\\data\\game.ini\n"
                               "--- ..\\data\\game.ini\n"
                               "+++ ..\\data\\game.ini\n") +
                       GAME_INI_HUNKS +
                       "M ..\\data\\readme.txt\n"
                       "--- ..\\data\\readme.txt\n"
                       "+++ ..\\data\\readme.txt\n"
                       "@@ -1,2 +1,2 @@\n"
                       " one\n"
                       "-two\n"
                       "+two\n"
                       "\\ No newline at end of file\n"
                       "M ..\\data\\ui\\logo.dds\n"
                       "Binary entries differ\n");
  EXPECT_EQ(r.err, "");
  // -p adds nothing where nothing changed, and goes with neither --json nor -q output.
  EXPECT_EQ(Zrk({"diff", "-p", oldPack(), oldPack()}).out, "");
  EXPECT_EQ(Zrk({"diff", "-p", "--json", oldPack(), newPack()}).code, 2);
}

// The folder is unpacked from the new pack, so the hunks must be the same as between the packs.
// Only the +++ line differs: it gives the file's path on disk, with forward slashes, in place of
// the entry's name.
TEST_F(DiffPatchCli, ShowsTheFileOfAFolderByItsPath) {
  const std::string folder = (dir_ / "unpacked").string();
  ASSERT_EQ(Zrk({"unpack", "-q", newPack(), "-o", folder}).code, 0);
  const auto r = Zrk({"diff", "-p", oldPack(), folder});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("M ..\\data\\game.ini\n--- ..\\data\\game.ini\n+++ " + folder +
                       "/data/game.ini\n" + GAME_INI_HUNKS + "M ..\\data\\readme.txt\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("M ..\\data\\ui\\logo.dds\nBinary entries differ\n"), std::string::npos);
}

TEST_F(DiffPatchCli, StatWithHumanSizes) {
  // The new pack now holds game.ini alone, so the other four entries count as removed and show a
  // dash for the size after. The old side is 65 + 8 + 4 + 200 + 5 = 282 bytes, where the 65 are
  // GBK at two bytes a Chinese character. 5000/1024 = 4.88 is shown as 4.9K.
  test::WritePackFile(newPack(), {{"..\\data\\game.ini", Bytes(5000, 'x')}});
  const auto r = Zrk({"diff", "--stat", "-h", oldPack(), newPack()});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("M         65       4.9K ..\\data\\game.ini\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("D        200          - ..\\data\\ui\\logo.dds\n"), std::string::npos);
  EXPECT_NE(r.out.find("the differing entries hold 282 bytes before, 4.9K after\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Zrk({"diff", "-h", oldPack(), newPack()}).code, 2);  // sizes come with --stat
}

TEST_F(DiffPatchCli, ExcludeLeavesEntriesOutOfTheComparison) {
  struct Case {
    std::vector<std::string> excludes;
    std::string out;
  };
  // A pattern without a folder matches at any depth, letter case does not count, a folder's name
  // takes in what lies below it, and either slash will do.
  const Case cases[] = {
      {{"*.dds"}, "M ..\\data\\bad.ini\nM ..\\data\\game.ini\nM ..\\data\\readme.txt\n"},
      {{"*.INI", "data/ui"}, "M ..\\data\\readme.txt\n"},
      {{"..\\data\\readme.txt", "data/*.ini"}, "M ..\\data\\ui\\logo.dds\n"},
      {{"data"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"diff"};
    for (const std::string& e : c.excludes) args.insert(args.end(), {"--exclude", e});
    args.insert(args.end(), {oldPack(), newPack()});
    const auto r = Zrk(args);
    EXPECT_EQ(r.out, c.out) << c.excludes.front();
    // Excluded entries do not count as differences: with data left out nothing remains to compare,
    // and the status is 0 as for equal packs.
    EXPECT_EQ(r.code, c.out.empty() ? 0 : 1) << c.excludes.front() << r.err;
  }
}

TEST(ConveniencesCli, SyncLeavesExcludedFilesAndTheirEntriesAlone) {
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string(), folder = (dir / "unpacked").string();
  test::WritePackFile(pack, {{"..\\data\\a.ini", ToBytes("a=1")},
                             {"..\\data\\keep.ini", ToBytes("k=1")},
                             {"..\\data\\gone.txt", ToBytes("bye")},
                             {"..\\data\\ui\\old.png", ToBytes("png")}});
  ASSERT_EQ(Zrk({"unpack", "-q", pack, "-o", folder}).code, 0);
  // Each kind of change is made once outside the exclusions and once inside: a.ini against
  // keep.ini, gone.txt against ui/old.png, new.txt against ui/new.png.
  test::WriteFile(fs::path(folder) / "data/a.ini", "a=2");
  test::WriteFile(fs::path(folder) / "data/keep.ini", "k=2");
  fs::remove(fs::path(folder) / "data/gone.txt");
  fs::remove(fs::path(folder) / "data/ui/old.png");
  test::WriteFile(fs::path(folder) / "data/new.txt", "new");
  test::WriteFile(fs::path(folder) / "data/ui/new.png", "png2");

  // The changed keep.ini is not put back, the missing ui/old.png not removed, the new
  // ui/new.png not added; the rest is done.
  auto r = Zrk({"sync", "--add", "--delete", "--exclude", "DATA/KEEP.INI", "--exclude", "data/ui",
                pack, folder});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "M ..\\data\\a.ini\nA ..\\data\\new.txt\nD ..\\data\\gone.txt\n"
            "synced " +
                pack + ": 1 replaced, 1 added, 1 removed\n");
  // Order counts in this comparison: a replaced entry keeps its place in the table, and an added
  // one goes to the end.
  const std::vector<std::pair<std::string, std::string>> want = {{"..\\data\\a.ini", "a=2"},
                                                                 {"..\\data\\keep.ini", "k=1"},
                                                                 {"..\\data\\ui\\old.png", "png"},
                                                                 {"..\\data\\new.txt", "new"}};
  EXPECT_EQ(Contents(pack), want);
  // Without the exclusions, what was left alone is still there to sync.
  r = Zrk({"diff", pack, folder});
  EXPECT_EQ(r.out, "M ..\\data\\keep.ini\nA ..\\data\\ui\\new.png\nD ..\\data\\ui\\old.png\n");
}

TEST(ConveniencesCli, PatchChangedNamesTheRemovalsItCannotCarry) {
  TempDir dir;
  const std::string oldPack = (dir / "Old.zrk").string(), pack = (dir / "Data.zrk").string();
  const std::string out = (dir / "update.patch2").string();
  std::vector<std::pair<std::string, Bytes>> before = {{"..\\data\\a.ini", ToBytes("a=1")},
                                                       {"..\\data\\gone.txt", ToBytes("bye")}};
  test::WritePackFile(oldPack, before);
  test::WritePackFile(pack, {{"..\\data\\a.ini", ToBytes("a=2")}});
  auto r = Zrk({"patch", "-q", "--changed", oldPack, pack, "-o", out});
  EXPECT_EQ(r.code, 0) << r.err;  // the patch was written: what it does is all a patch can
  EXPECT_TRUE(fs::exists(out));
  // The warning appears in spite of -q, because the patch alone would not turn the old pack into
  // the new one.
  EXPECT_EQ(r.err, "zrk: warning: 1 entry of " + oldPack + " is not in " + pack +
                       "; a patch cannot carry removals, so " + out + " leaves it in place:\n" +
                       "  ..\\data\\gone.txt\n");
  EXPECT_NE(Zrk({"patch-list", out}).out.find("..\\data\\a.ini\t"), std::string::npos);

  // Past ten, the first ten and a count.
  for (int i = 0; i < 12; ++i)
    before.emplace_back("..\\old\\" + std::to_string(100 + i) + ".txt", ToBytes("x"));
  // gone.txt and twelve more make 13 removals. Counting from 100 keeps the numbers at three
  // digits, so they sort alike as text and as numbers.
  test::WritePackFile(oldPack, before);
  // --force, because the first run left its patch under this name.
  r = Zrk({"patch", "--force", "--changed", oldPack, pack, "-o", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("zrk: warning: 13 entries of " + oldPack + " are not in " + pack +
                       "; a patch cannot carry removals, so " + out +
                       " leaves them in place (10 listed):\n  ..\\data\\gone.txt\n  "
                       "..\\old\\100.txt\n"),
            std::string::npos)
      << r.err;
  // Ten are listed: gone.txt and the nine from 100 to 108. That leaves 109, 110 and 111, the 3 of
  // the last line.
  EXPECT_TRUE(r.err.ends_with("  ..\\old\\108.txt\n  and 3 more\n")) << r.err;
}

TEST(ConveniencesCli, PatchTakesPatternsAsExtractDoes) {
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string(), out = (dir / "ui.patch2").string();
  test::WritePackFile(pack, {{"..\\data\\ui\\a.png", ToBytes("a")},
                             {"..\\data\\b.ini", ToBytes("b")},
                             {"..\\data\\ui\\c.PNG", ToBytes("c")}});
  // The patch follows the arguments and not the table: b.ini comes first although it is second in
  // the pack, then what *.png matches in table order, c.PNG included, then b.ini once more, since
  // a name given twice is kept twice.
  auto r = Zrk({"patch", pack, "-o", out, "data/b.ini", "*.png", "data/b.ini"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Zrk({"patch-list", out});
  std::string names;
  // A line of patch-list starts with the entry's name and a tab. Each turn cuts out the name up to
  // the tab and then moves just past the line break.
  for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
    names += r.out.substr(at, r.out.find('\t', at) - at) + " ";
  EXPECT_EQ(names, "..\\data\\b.ini ..\\data\\ui\\a.png ..\\data\\ui\\c.PNG ..\\data\\b.ini ");
  r = Zrk({"patch", "--force", pack, "-o", out, "*.ogg"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "zrk: no entry matches \"*.ogg\" in " + pack + "\n");
}

TEST(ConveniencesCli, WritesNoteWhatCompactWouldFreeWhenAQuarterIsUnused) {
  TempDir dir;
  const std::string folder = (dir / "unpacked").string();
  fs::create_directories(fs::path(folder) / "data");
  test::WriteFile(fs::path(folder) / "data/a.ini", "a=2");
  test::WriteFile(fs::path(dir / "new.txt"), "new");
  // regex_match must cover the whole of stderr, so any other message beside the note fails a case
  // that expects it. The amount depends on the command, so only its form is given.
  const std::regex note(
      "zrk: note: [0-9.]+ (bytes|KB) of .*/p\\.zrk is unused; 'zrk compact "
      ".*/p\\.zrk' would free it\n");
  struct Case {
    std::vector<std::string> args;  // PACK stands for the pack
    size_t gap;                     // unused bytes before the bodies, of about 2 KB in all
    bool noted;
  };
  // Five different writing commands give the note over a gap of 3000 bytes. The last two cases
  // repeat replace, once with a gap too small for the note and once with -q, which silences it.
  const Case cases[] = {
      {{"replace", "PACK", "data/a.ini", (dir / "new.txt").string()}, 3000, true},
      {{"add", "PACK", "data/n.txt", (dir / "new.txt").string()}, 3000, true},
      {{"rm", "PACK", "data/b.txt"}, 3000, true},
      {{"mv", "PACK", "data/b.txt", "data/c.txt"}, 3000, true},
      {{"sync", "PACK", folder}, 3000, true},
      {{"replace", "PACK", "data/a.ini", (dir / "new.txt").string()}, 100, false},
      {{"replace", "-q", "PACK", "data/a.ini", (dir / "new.txt").string()}, 3000, false},
  };
  for (const Case& c : cases) {
    // The pack is written anew for each case, so no command works on what the one before it left
    // behind.
    const std::string pack = (dir / "p.zrk").string();
    test::WritePackFile(
        pack, {{"..\\data\\a.ini", ToBytes("a=1")}, {"..\\data\\b.txt", ToBytes("b")}}, c.gap);
    std::vector<std::string> args = c.args;
    // The cases are built before the pack has a path, so the word PACK is exchanged for it here,
    // in a copy of the arguments.
    for (std::string& a : args)
      if (a == "PACK") a = pack;
    const auto r = Zrk(args);
    EXPECT_EQ(r.code, 0) << c.args[0] << r.err;
    EXPECT_EQ(std::regex_match(r.err, note), c.noted) << c.args[0] << " " << c.gap << ": " << r.err;
  }
}

}  // namespace
}  // namespace zrk
