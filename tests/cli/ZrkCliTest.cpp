// The zrk tool run as a user runs it, on fixture packs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pack/Pack.h"
#include "core/pack/PackJournal.h"
#include "support/Fixtures.h"
#include "support/Needs.h"

namespace zrk {
namespace {

using test::RunProgram;
using test::TempDir;
using test::ToBytes;

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own folder and a
// fresh pack, and may change both freely.
class ZrkCli : public ::testing::Test {
 protected:
  // Three entries make the directory end at 54 + 3 * 304 = 966, and the last argument, 400, leaves
  // that many unreferenced bytes before the first body at 1366. The tests below rely on these
  // numbers, on the capitals in Logo.PNG and on the third name being stored in GBK.
  void SetUp() override {
    test::WritePackFile(pack(),
                        {{"..\\data\\a.ini", ToBytes("a=1\r\n")},
                         {"..\\data\\ui\\Logo.PNG", Bytes(300, 7)},
                         {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", ToBytes("gbk")}},
                        400);
  }
  test::RunResult Zrk(std::vector<std::string> args) {
    args.insert(args.begin(), ZRK_BIN);
    return RunProgram(args);
  }
  std::string pack() const { return (dir_ / "Data.zrk").string(); }
  TempDir dir_;
};

TEST_F(ZrkCli, ListsNamesInTableOrder) {
  const auto r = Zrk({"list", pack()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "..\\data\\a.ini\n..\\data\\ui\\Logo.PNG\n..\\数据\\图.txt\n");
}

TEST_F(ZrkCli, ListsJson) {
  const auto r = Zrk({"list", "--json", pack()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("{\"index\":1,\"name\":\"..\\\\data\\\\a.ini\",\"recordPos\":314,"
                       "\"bodyOffset\":1366,"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"index\":3,\"name\":\"..\\\\数据\\\\图.txt\""), std::string::npos);
  EXPECT_EQ(r.out.front(), '[');
}

TEST_F(ZrkCli, InfoReportsLayout) {
  const auto r = Zrk({"info", pack()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("entries: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("directory end: 966\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("lowest body offset: 1366\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unreferenced bytes: 400\n"), std::string::npos) << r.out;
}

TEST_F(ZrkCli, CatFindAndVerify) {
  auto r = Zrk({"cat", pack(), "..\\data\\a.ini"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "a=1\r\n");
  // The argument is UTF-8, and it has to be matched with a name that the pack stores as GBK bytes.
  r = Zrk({"cat", pack(), "..\\数据\\图.txt"});
  EXPECT_EQ(r.out, "gbk");
  r = Zrk({"find", pack(), "PNG"});
  EXPECT_EQ(r.out, "..\\data\\ui\\Logo.PNG\n");
  r = Zrk({"find", pack(), "数据"});
  EXPECT_EQ(r.out, "..\\数据\\图.txt\n");

  r = Zrk({"verify", pack()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("ok: 3 entries"), std::string::npos);
}

// Names are found as the game's Windows finds files: exactly where an entry has the name, else
// with A-Z in any case. Patterns and find's text ignore that case too, unless --case-sensitive.
TEST_F(ZrkCli, NamesAndPatternsMatchLettersInAnyCaseUnlessCaseSensitive) {
  const std::string out = (dir_ / "out").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;  // a part of stdout, or of stderr on failure
  };
  // The second row names its entry by the path unpack would write, with slashes and no leading
  // "..\". In the patterns, [A-Z] matches the "a" of a.ini only because case is ignored; the
  // case-sensitive row has to say [a-z].
  const Case cases[] = {
      {{"cat", pack(), "..\\data\\A.INI"}, 0, "a=1"},
      {{"cat", pack(), "DATA/UI/logo.png"}, 0, std::string(300, '\x07')},
      {{"find", pack(), "logo.png"}, 0, "..\\data\\ui\\Logo.PNG\n"},
      {{"find", "--case-sensitive", pack(), "logo"}, 1, ""},
      {{"find", "--case-sensitive", pack(), "Logo"}, 0, "..\\data\\ui\\Logo.PNG\n"},
      {{"extract", "-q", pack(), "-o", out, "*.png", "DATA/[A-Z].INI"}, 0, ""},
      {{"extract", "--case-sensitive", pack(), "-o", out, "*.png"},
       1,
       "no entry matches \"*.png\""},
      {{"extract", "--case-sensitive", pack(), "-o", out + "2", "*.PNG", "data/[a-z].ini"},
       0,
       "2 of 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // An empty text is looked for in stdout and is found at position 0, so those rows check the
    // status alone.
    EXPECT_NE((c.code && !c.says.empty() ? r.err : r.out).find(c.says), std::string::npos)
        << r.out << r.err;
  }
  // The extraction with -q was checked by its status only, so its files are checked here. Their
  // paths have the pack's spelling, not that of the patterns.
  EXPECT_EQ(test::ReadFile(dir_ / "out/data/ui/Logo.PNG"), Bytes(300, 7));
  EXPECT_EQ(test::ReadFile(dir_ / "out/data/a.ini"), ToBytes("a=1\r\n"));
}

// A name that finds nothing gets the entries it may have meant: the other separator, letters
// in any case, the same file name in another folder. The status stays that of a failure.
TEST_F(ZrkCli, ANameThatFindsNothingGetsSuggestions) {
  struct Case {
    std::vector<std::string> args;
    const char* meant;  // null: nothing to suggest
  };
  // A name with a backslash is taken as written, so "data\a.ini" lacks the leading "..\" and
  // "..\data/a.ini" has a wrong separator. Neither is found, although an all-slash path such as
  // "data/a.ini" would be. logo.png and 图.txt match just the last part of a name.
  const Case cases[] = {
      {{"cat", pack(), "data\\a.ini"}, "\"..\\data\\a.ini\""},
      {{"cat", pack(), "..\\data/a.ini"}, "\"..\\data\\a.ini\""},
      {{"cat", pack(), "DATA\\UI\\LOGO.PNG"}, "\"..\\data\\ui\\Logo.PNG\""},
      {{"rm", pack(), "logo.png"}, "\"..\\data\\ui\\Logo.PNG\""},
      {{"patch", pack(), "-o", (dir_ / "p.patch2").string(), "图.txt"}, "\"..\\数据\\图.txt\""},
      {{"cat", pack(), "data/b.ini"}, nullptr},
  };
  const Bytes before = test::ReadFile(pack());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, 1);
    const std::string named = "no entry named \"" + c.args.back() + "\" in " + pack();
    // The whole of stderr is compared, so there is one line and nothing else, and it repeats the
    // name as the user gave it, not in a converted form.
    EXPECT_EQ(r.err, "zrk: " + named +
                         (c.meant ? "; did you mean " + std::string(c.meant) + "?" : "") + "\n");
  }
  // The rm and patch rows must fail before they write anything: the pack stays the same and no
  // patch file appears.
  EXPECT_EQ(test::ReadFile(pack()), before);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "p.patch2"));
}

// Names that older tools stored and unpack refuses: verify names each with unpack's reason.
TEST_F(ZrkCli, VerifyReportsNamesThatUnpackRefuses) {
  // Each reason is the exact text that both verify and unpack must print; the two differ only in
  // the words before it.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"..\\data\\ui\\", "the name has no file name after its last backslash"},
      {"..\\data\\\\ui\\y.png", "the name holds an empty path component"},
      {"..\\..\\evil.png", "the name climbs out of the output folder (\"..\")"},
      {"/abs.png", "the name is an absolute or drive path"},
      {"..\\c:\\windows\\x.png", "the name holds a drive (\"c:\")"},
      {"..\\a\\.\\x", "the name holds a \".\" component"},
  };
  // ok.txt comes first, so the refused names start at index 2 and the count is 6 of 7.
  std::vector<std::pair<std::string, Bytes>> entries = {{"..\\ok.txt", ToBytes("ok")}};
  for (const auto& [name, reason] : refused) entries.emplace_back(name, ToBytes(name));
  test::WritePackFile(pack(), entries);
  auto r = Zrk({"verify", pack()});
  EXPECT_EQ(r.code, 1);
  const auto unpack = Zrk({"unpack", "-q", pack(), "-o", (dir_ / "out").string()});
  EXPECT_EQ(unpack.code, 1);
  for (const auto& [name, reason] : refused) {
    SCOPED_TRACE(name);
    EXPECT_NE(r.out.find(name + ": unpack refuses this name: " + reason + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(unpack.err.find(name + ": refused: " + reason + "\n"), std::string::npos)
        << unpack.err;
  }
  EXPECT_NE(r.out.find("6 of 7 entries have problems"), std::string::npos) << r.out;
  r = Zrk({"verify", "--json", pack()});
  EXPECT_EQ(r.code, 1);
  // The name with two adjacent backslashes is the second refused one, hence index 3. JSON doubles
  // each backslash and the C++ literal doubles it again, so that pair appears as eight here.
  EXPECT_NE(r.out.find("{\"index\":3,\"name\":\"..\\\\data\\\\\\\\ui\\\\y.png\",\"problem\":"
                       "\"unpack refuses this name: the name holds an empty path component\"}"),
            std::string::npos)
      << r.out;
}

TEST_F(ZrkCli, VerifyListsBrokenEntries) {
  // Ten bytes at 5000 lie beyond the end: the 54 bytes before the records, four records of 304 and
  // the four body bytes come to 1274.
  test::RawRecord past{"..\\past.bin", 5000, 10, 10, {}, {}};
  // 54 + 4 * 304 = 1270 is the first byte after the four records, where "abcd" lies: inside the
  // file, but not data that unpacks.
  test::RawRecord junk{"..\\junk.bin", 54 + 4 * 304, 4, 4, {}, {}};
  // The same record twice, as a removal stopped half-way by an older zrk leaves it.
  test::RawRecord twice{"..\\twice.bin", 0, 0, 0, {}, {}};
  test::WriteFile(pack(), test::LayOutPack(4, {past, twice, twice, junk}, ToBytes("abcd")));
  const auto r = Zrk({"verify", pack()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("..\\past.bin: body at 5000 + 10 runs past the end"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("..\\junk.bin: the body does not unpack"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("..\\twice.bin: a doubled record: entry 2 has the same name and body"),
            std::string::npos)
      << r.out;
  // The first of the twins counts as good and only the second is reported, which together with
  // past.bin and junk.bin makes three.
  EXPECT_NE(r.out.find("3 of 4 entries have problems"), std::string::npos) << r.out;

  // The doubled record has size zero; reading an entry of no bytes succeeds and prints nothing.
  const auto empty = Zrk({"cat", pack(), "..\\twice.bin"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
}

// A killed rename leaves a whole journal: verify checks the entries as the rename leaves them,
// and says, in words and in JSON, that the file still waits for it.
TEST_F(ZrkCli, VerifyReportsARenameStoppedHalfWay) {
  const Bytes old = test::ReadFile(pack());
  // A real rename supplies the directory bytes as they should become. The old file is then put
  // back, so that only the journal knows the new name.
  ASSERT_EQ(Zrk({"mv", pack(), "..\\data\\a.ini", "..\\data\\b.ini"}).code, 0);
  const Bytes renamed = test::ReadFile(pack());
  test::WriteFile(pack(), old);
  const int fd = ::open(pack().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  {
    JournalWriter journal(fd, int64_t(old.size()));
    const size_t directoryEnd = 54 + 3 * 304;
    // The journal covers bytes 50 to 966: the last 4 before the records and the 3 * 304 = 912 of
    // the records, 916 in all.
    ASSERT_TRUE(journal.Add(50, ByteView(renamed.data() + 50, directoryEnd - 50)).ok());
    ASSERT_TRUE(journal.Seal().ok());
  }
  ::close(fd);

  auto r = Zrk({"verify", pack()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("stopped half-way"), std::string::npos) << r.out;
  r = Zrk({"verify", "--json", pack()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  // The problem list is empty because the entries are judged as if the rename were done; the
  // unfinished flag alone makes ok false and the status 1.
  EXPECT_NE(r.out.find("\"problems\":[]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"unfinished\":true,\"ok\":false}"), std::string::npos) << r.out;
  // list, too, shows the names as the rename leaves them, although the old name still stands in
  // the directory on disk.
  EXPECT_EQ(Zrk({"list", pack()}).out.find("a.ini"), std::string::npos);

  // The next writer finishes it; then all is well.
  ASSERT_EQ(Zrk({"mv", pack(), "..\\data\\b.ini", "..\\data\\c.ini"}).code, 0);
  // The mv from b.ini could only succeed with the journal's rename taken into account. Once all is
  // done, the unfinished key is left out, not set to false.
  r = Zrk({"verify", "--json", pack()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("unfinished"), std::string::npos) << r.out;
}

TEST_F(ZrkCli, AddLowerCasesAndRefusesDuplicates) {
  test::WriteFile(dir_ / "new.txt", "fresh");
  auto r = Zrk({"add", pack(), "..\\Data\\New.TXT", (dir_ / "new.txt").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Zrk({"cat", pack(), "..\\data\\new.txt"}).out, "fresh");
  // Both spellings come down to the same lower-case name, and so to the same entry.
  r = Zrk({"add", pack(), "..\\DATA\\NEW.txt", (dir_ / "new.txt").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos);
  // The prefix of 3 and the 300 letters make 303 characters, past the 260 that the message has to
  // mention.
  r = Zrk({"add", pack(), "..\\" + std::string(300, 'x'), (dir_ / "new.txt").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("260"), std::string::npos);
  r = Zrk({"add", pack(), "..\\other.txt", (dir_ / "missing.txt").string()});
  EXPECT_EQ(r.code, 1) << "a file that cannot be read is an error, never an empty entry";
  EXPECT_EQ(Zrk({"list", pack()}).out.find("other.txt"), std::string::npos);
  EXPECT_EQ(Zrk({"verify", pack()}).code, 0);
}

// A new name in the form unpack writes (forward slashes, no leading "..\\") is stored as the
// game names its entries, so that unpack writes it back to the path that was given.
TEST_F(ZrkCli, NewNamesGivenAsUnpackPathsAreStoredAsTheGameNamesThem) {
  test::WriteFile(dir_ / "new.txt", "fresh");
  struct Case {
    std::string given, stored;
  };
  // Only a name with a slash and no backslash is converted: a leading "./" or "../" is dropped,
  // "..\" is put in front, the separators are turned and the letters become lower case.
  const Case cases[] = {
      {"data/ui/New.png", "..\\data\\ui\\new.png"},
      {"./data/x.txt", "..\\data\\x.txt"},
      {"../data/y.txt", "..\\data\\y.txt"},
      {"界面/z.txt", "..\\界面\\z.txt"},
      {"plain.txt", "plain.txt"},                  // no slash: taken as written
      {"..\\odd/mixed.txt", "..\\odd/mixed.txt"},  // a backslash: taken as written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const auto r = Zrk({"add", pack(), c.given, (dir_ / "new.txt").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Zrk({"cat", pack(), c.stored}).out, "fresh");
  }
  EXPECT_EQ(Zrk({"add", pack(), "data/ui/new.png", (dir_ / "new.txt").string()}).code, 1)
      << "the same name in either form is the same entry";
  // Both arguments go through the same conversion, the name to look for and the name to store.
  auto r = Zrk({"mv", pack(), "data/x.txt", "data/moved/x.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Zrk({"cat", pack(), "..\\data\\moved\\x.txt"}).out, "fresh");
  ASSERT_EQ(Zrk({"unpack", "-q", pack(), "-o", (dir_ / "out").string()}).code, 0);
  EXPECT_EQ(test::ReadFile(dir_ / "out/data/ui/new.png"), test::ToBytes("fresh"));
  EXPECT_EQ(test::ReadFile(dir_ / "out/data/moved/x.txt"), test::ToBytes("fresh"));
}

TEST_F(ZrkCli, ReplaceGivesNewContent) {
  test::WriteFile(dir_ / "r.ini", "a=2");
  auto r = Zrk({"replace", pack(), "..\\data\\a.ini", (dir_ / "r.ini").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Zrk({"cat", pack(), "..\\data\\a.ini"}).out, "a=2");
  r = Zrk({"replace", pack(), "..\\data\\a.ini", (dir_ / "missing").string()});
  EXPECT_EQ(r.code, 1);
  // The content of the first replacement must outlast the failure of the second: "a=2", not an
  // empty entry.
  EXPECT_EQ(Zrk({"cat", pack(), "..\\data\\a.ini"}).out, "a=2");
}

TEST_F(ZrkCli, CreatePacksAFolderTree) {
  std::filesystem::create_directories(dir_ / "src/data/界面");
  test::WriteFile(dir_ / "src/data/界面/a.txt", "one");
  test::WriteFile(dir_ / "src/b.ini", "two");
  const std::string out = (dir_ / "new.zrk").string();
  auto r = Zrk({"create", out, (dir_ / "src").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Zrk({"list", out}).out, "..\\b.ini\n..\\data\\界面\\a.txt\n");
  EXPECT_EQ(Zrk({"cat", out, "..\\data\\界面\\a.txt"}).out, "one");
  const Bytes file = test::ReadFile(out);
  EXPECT_TRUE(std::all_of(file.begin(), file.begin() + 50, [](uint8_t b) { return b == 0; }));
  r = Zrk({"create", out, (dir_ / "src").string()});
  EXPECT_EQ(r.code, 1) << "an existing pack is not overwritten";
}

// A file one byte larger than an entry can hold (sparse, so that it costs no disk) is refused
// from its size, before it is read or packed, by every command that would store it: stored, it
// would be an entry that no reader unpacks. A file far larger is refused the same way.
TEST_F(ZrkCli, AFileTooLargeForAnEntryIsRefusedBeforeItIsRead) {
  const auto src = dir_ / "src";
  // Under src this is data/a.ini, which sync pairs with the entry "..\data\a.ini", so sync tries
  // to store it as well. small.txt beside it would fit, yet create must not leave a pack holding
  // only that file.
  const auto huge = src / "data" / "a.ini";  // the file of an entry, for sync
  std::filesystem::create_directories(huge.parent_path());
  test::WriteFile(src / "small.txt", "small");
  const Bytes before = test::ReadFile(pack());
  const std::string out = (dir_ / "new.zrk").string();
  const std::vector<std::vector<std::string>> commands = {
      {"add", pack(), "..\\huge", huge.string()},
      {"replace", pack(), "..\\data\\a.ini", huge.string()},
      {"create", out, src.string()},
      {"sync", pack(), src.string()},
  };
  // 1 << 30 is 1073741824, one above the limit. 64 << 30 is 2^36, whose low 32 bits are all zero:
  // a size cut to 32 bits would pass for that of an empty file.
  for (const uintmax_t size : {uintmax_t(1) << 30, uintmax_t(64) << 30}) {
    test::WriteFile(huge, "");
    std::filesystem::resize_file(huge, size);
    const std::string says = huge.string() + " holds " + std::to_string(size) +
                             " bytes, more than the 1073741823 bytes an entry can hold";
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " of " + std::to_string(size) + " bytes");
      const auto r = Zrk(args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::ReadFile(pack()), before);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// --force replaces a file, never a pipe or a device: the pack would take the node's place.
TEST_F(ZrkCli, ForceNeverReplacesAPipe) {
  std::filesystem::create_directories(dir_ / "src");
  test::WriteFile(dir_ / "src" / "a.txt", "a");
  const auto fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opening a pipe for writing normally waits for a reader, and there is none here, so a command
  // that simply opened its output would hang instead of reporting an error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "--force", fifo.string(), (dir_ / "src").string()},
        {"patch", "--force", pack(), "-o", fifo.string(), "..\\data\\a.ini"}}) {
    const auto r = Zrk(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.err, "zrk: cannot write " + fifo.string() + ": it is not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << args[0];
  }
}

TEST_F(ZrkCli, ErrorsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Status 2 is for a command line that makes no sense (no command, an unknown one, a missing
  // argument), 1 for a well-formed command that fails at its work.
  const Case cases[] = {
      {{}, 2},
      {{"list"}, 2},
      {{"frobnicate", pack()}, 2},
      {{"list", (dir_ / "missing.zrk").string()}, 1},
      {{"cat", pack()}, 2},
  };
  for (const Case& c : cases) {
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0]) << r.err;
  }
  // This pack claims -3 entries. The count must be refused with a message before it is used to
  // read records.
  test::WriteFile(dir_ / "bad.zrk", test::LayOutPack(-3, {}));
  const auto r = Zrk({"list", (dir_ / "bad.zrk").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("negative"), std::string::npos);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one clear line: " << r.err;
}

TEST_F(ZrkCli, ReadOnlyPackRefusesWrites) {
  // The guard lives to the end of the test, so both commands below meet a file that cannot be
  // written.
  test::UnwritableFile lock(pack());
  if (!lock.ok()) ZRK_SKIP_WITHOUT("unwritable", "cannot make a file unwritable here");
  test::WriteFile(dir_ / "r.ini", "x");
  // Reading still works, so the refusal below is about writing and not about a pack that cannot be
  // opened at all.
  EXPECT_EQ(Zrk({"list", pack()}).code, 0);
  const auto r = Zrk({"replace", pack(), "..\\data\\a.ini", (dir_ / "r.ini").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("read-only"), std::string::npos);
}

}  // namespace
}  // namespace zrk
