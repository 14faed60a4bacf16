// New names that would meet an existing one on the game's disk, and names that reach more
// than one entry: add, mv and create refuse them, naming what is in the way.
#include <gtest/gtest.h>

#include "core/pack/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::RunProgram;
using test::TempDir;
using test::ToBytes;

std::vector<std::string> Names(const std::string& pack) {
  auto opened = Pack::Open(pack, OpenMode::ReadOnly);
  EXPECT_TRUE(opened.ok()) << opened.error();
  std::vector<std::string> names;
  if (!opened.ok()) return names;
  for (size_t i = 1; i <= (*opened)->Entries().Size(); ++i)
    names.emplace_back((*opened)->Entries().Name(i));
  return names;
}

struct Step {
  std::vector<std::string> args;
  int code;
  std::string message;  // a part of stderr (failure) or stdout
};

void RunSteps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::vector<std::string> argv = {ZRK_BIN};
    argv.insert(argv.end(), step.args.begin(), step.args.end());
    SCOPED_TRACE(step.args[0] + " " + step.args.back());
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.code, step.code) << r.err;
    EXPECT_NE((step.code ? r.err : r.out).find(step.message), std::string::npos) << r.out << r.err;
  }
}

TEST(NameCasesCli, AddAndMvRefuseANameThatDiffersFromAnotherOnlyInCase) {
  TempDir dir;
  const std::string pack = (dir / "work.zrk").string();
  // Packs made elsewhere may hold capitals, and even a pair of case twins already.
  test::WritePackFile(pack, {{"..\\adduser\\README.gz", ToBytes("readme")},
                             {"..\\data\\a.ini", ToBytes("a")},
                             {"..\\data\\A.INI", ToBytes("A")},
                             {"..\\data\\b.ini", ToBytes("b")}});
  const std::string file = (dir / "f").string();
  test::WriteFile(file, std::string_view("new"));

  RunSteps({
      {{"add", pack, "adduser/README.gz", file},
       1,
       "cannot add \"..\\adduser\\readme.gz\": the entry \"..\\adduser\\README.gz\" differs from "
       "it only in letter case"},
      {{"add", pack, "..\\data\\B.ini", file},
       1,
       "an entry named \"..\\data\\b.ini\" already exists"},
      {{"mv", pack, "..\\data\\b.ini", "..\\ADDUSER\\readme.GZ"},
       1,
       "the entry \"..\\adduser\\README.gz\" differs from it only in letter case"},
      // The twins already in the pack keep working: each is reached by its own name.
      {{"mv", pack, "..\\data\\A.INI", "..\\data\\c.ini"}, 0, "renamed"},
      {{"mv", pack, "..\\data\\c.ini", "..\\data\\A.ini"},
       1,
       "an entry named \"..\\data\\a.ini\" already exists"},
      // An entry may take its own name in other letters.
      {{"mv", pack, "..\\adduser\\README.gz", "..\\adduser\\readme.gz"}, 0, "renamed"},
      {{"add", pack, "..\\adduser\\readme.gz.1", file}, 0, "added"},
  });
  EXPECT_EQ(Names(pack), (std::vector<std::string>{"..\\adduser\\readme.gz", "..\\data\\a.ini",
                                                   "..\\data\\c.ini", "..\\data\\b.ini",
                                                   "..\\adduser\\readme.gz.1"}));
}

// A file's own name is taken as it is: "%41" is three characters there, not an escape, so
// that no two files meet in one name and no name climbs out of the pack's folders.
TEST(NameCasesCli, CreateTakesFileNamesAsTheyAreAndLeavesOutThoseThatCannotBeEntries) {
  TempDir dir;
  const auto src = dir / "src";
  std::filesystem::create_directories(src / "sub");
  struct File {
    std::string path;
    const char* entry;  // the entry it becomes by default; null when it is left out
    const char* why;    // a part of the reason it is left out
  };
  const File files[] = {
      {"100%41.txt", "..\\100%41.txt", nullptr},
      {"100A.txt", "..\\100a.txt", nullptr},
      {"x%00y", "..\\x%00y", nullptr},
      {"sub/a%5Cb", "..\\sub\\a%5cb", nullptr},
      {"%2e%2e", "..\\%2e%2e", nullptr},
      {"Mixed.INI", "..\\mixed.ini", nullptr},
      {"mixed.ini", nullptr, "differs from that of"},
      {"back\\slash", nullptr, "backslash"},
      {"tab\tin", nullptr, "control character"},
      {"\xff.bin", nullptr, "no GBK form"},
      {"\xF0\x9F\x98\x80.txt", nullptr, "no GBK form"},  // an emoji
      {std::string(120, 'n') + "/" + std::string(137, 'n'), nullptr, "261 bytes"},
  };
  std::vector<std::string> expected;
  for (const File& f : files) {
    std::filesystem::create_directories((src / f.path).parent_path());
    test::WriteFile(src / f.path, f.path);
    if (f.entry) expected.push_back(f.entry);
  }
  std::sort(expected.begin(), expected.end());
  const std::string pack = (dir / "new.zrk").string();
  auto r = RunProgram({ZRK_BIN, "create", pack, src.string()});
  EXPECT_EQ(r.code, 1) << "not every file went in";
  for (const File& f : files)
    if (f.why) {
      SCOPED_TRACE(f.path);
      std::string line = (src / f.path).string() + ": ";
      if (const size_t tab = line.find('\t'); tab != std::string::npos)
        line.replace(tab, 1, "%09");  // messages show control characters as escapes
      const size_t at = r.err.find(line);
      ASSERT_NE(at, std::string::npos) << r.err;
      EXPECT_NE(r.err.substr(at, r.err.find('\n', at) - at).find(f.why), std::string::npos)
          << r.err;
    }
  EXPECT_NE(r.err.find("6 files were left out"), std::string::npos) << r.err;
  std::vector<std::string> names = Names(pack);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(RunProgram({ZRK_BIN, "cat", pack, "..\\100%2541.txt"}).out, "100%41.txt");

  // --keep-case keeps the capitals, and still one file of a case twin pair; --strict stops
  // at the first file left out and writes nothing.
  std::filesystem::remove(src / "\xff.bin");
  std::filesystem::remove(src / "\xF0\x9F\x98\x80.txt");
  std::filesystem::remove_all(src / std::string(120, 'n'));
  std::filesystem::remove(src / "back\\slash");
  std::filesystem::remove(src / "tab\tin");
  const std::string kept = (dir / "kept.zrk").string();
  r = RunProgram({ZRK_BIN, "create", "--keep-case", kept, src.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("mixed.ini: its name differs from that of " + (src / "Mixed.INI").string()),
            std::string::npos)
      << r.err;
  names = Names(kept);
  EXPECT_NE(std::find(names.begin(), names.end(), "..\\Mixed.INI"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "..\\100A.txt"), names.end());
  const std::string strict = (dir / "strict.zrk").string();
  r = RunProgram({ZRK_BIN, "create", "--strict", strict, src.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(std::filesystem::exists(strict));
  std::filesystem::remove(src / "mixed.ini");
  EXPECT_EQ(RunProgram({ZRK_BIN, "create", "--strict", strict, src.string()}).code, 0);
}

// Every way of making a name applies one rule: the name is stored A-Z lower-cased (kept as
// given with --keep-case), or refused for the same reason whichever way made it; a name that
// unpack would not write is refused with unpack's own reason.
TEST(NameCasesCli, EveryWayOfMakingANameAppliesOneRule) {
  enum Way : unsigned { ADD = 1, MV = 2, CREATE = 4, SYNC = 8, ALL = 15, TYPED = ADD | MV };
  struct Row {
    std::string given;  // NAME for add and mv; the new file's path for create and sync --add
    unsigned ways;      // where it can be given: a file's path has no empty or "." component
    const char* lower;  // the GBK name stored by default; null when refused
    const char* kept;   // the one stored with --keep-case (add, create, sync --add)
    const char* why;    // a part of the reason it is refused, whichever way
  };
  const Row rows[] = {
      {"data/ui/MyIcon.PNG", ALL, "..\\data\\ui\\myicon.png", "..\\data\\ui\\MyIcon.PNG", nullptr},
      // 丄 is 81 41 in GBK: its second byte is no letter.
      {"数据/丄B.txt", ALL,
       "..\\\xca\xfd\xbe\xdd\\\x81\x41"
       "b.txt",
       "..\\\xca\xfd\xbe\xdd\\\x81\x41"
       "B.txt",
       nullptr},
      // The pack holds ..\data\Twin.ini; create, making a pack of the one file, meets no twin.
      {"data/TWIN.ini", ADD | MV | SYNC, nullptr, nullptr, "only in letter case"},
      {"c:/windows/x.png", ALL, nullptr, nullptr, "drive"},
      {"data/ctl\x01.txt", ALL, nullptr, nullptr, "control character"},
      {std::string(120, 'n') + "/" + std::string(137, 'n'), ALL, nullptr, nullptr, "261 bytes"},
      {"data/ui/", TYPED, nullptr, nullptr, "no file name after its last backslash"},
      {"data//ui/y.png", TYPED, nullptr, nullptr, "empty path component"},
      {"../../evil.png", TYPED, nullptr, nullptr, "climbs out of the output folder"},
      {"/abs.png", TYPED, nullptr, nullptr, "absolute or drive path"},
      {"..\\data\\.\\x.png", TYPED, nullptr, nullptr, "\".\" component"},
  };
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string(), made = (dir / "made.zrk").string();
  const std::filesystem::path folder = dir / "folder";
  const std::string content = (dir / "content").string();
  test::WriteFile(content, std::string_view("new"));
  const std::vector<std::string> before = {"..\\from.txt", "..\\data\\Twin.ini"};
  auto freshPack = [&] {
    test::WritePackFile(pack, {{before[0], ToBytes("from")}, {before[1], ToBytes("twin")}});
  };
  // The folder: with `unpacked`, the files of the fresh pack as unpack writes them.
  auto freshFolder = [&](const Row& row, bool unpacked) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories((folder / row.given).parent_path());
    test::WriteFile(folder / row.given, std::string_view("new"));
    if (unpacked) {
      std::filesystem::create_directories(folder / "data");
      test::WriteFile(folder / "from.txt", std::string_view("from"));
      test::WriteFile(folder / "data/Twin.ini", std::string_view("twin"));
    }
  };
  for (const Row& row : rows)
    for (const bool keep : {false, true}) {
      const char* stored = keep ? row.kept : row.lower;
      auto check = [&](const std::string& way, const test::RunResult& r, const std::string& p,
                       const std::vector<std::string>& unchanged) {
        SCOPED_TRACE(way + (keep ? " --keep-case " : " ") + row.given);
        const std::vector<std::string> names = Names(p);
        if (!stored) {
          EXPECT_EQ(r.code, 1) << r.out;
          EXPECT_NE(r.err.find(row.why), std::string::npos) << r.err;
          EXPECT_EQ(names, unchanged);
          return false;
        }
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(std::find(names.begin(), names.end(), stored), names.end())
            << testing::PrintToString(names);
        return true;
      };
      const std::string keepCase = keep ? "--keep-case" : "-q";  // -q: a flag that changes none
      if (row.ways & ADD) {
        freshPack();
        check("add", RunProgram({ZRK_BIN, "add", keepCase, pack, row.given, content}), pack,
              before);
      }
      if ((row.ways & MV) && !keep) {  // a rename lower-cases, always
        freshPack();
        check("mv", RunProgram({ZRK_BIN, "mv", pack, "..\\from.txt", row.given}), pack, before);
      }
      if (row.ways & CREATE) {
        freshFolder(row, false);
        check("create", RunProgram({ZRK_BIN, "create", "--force", keepCase, made, folder.string()}),
              made, {});
      }
      if (row.ways & SYNC) {
        freshPack();
        freshFolder(row, true);
        if (check("sync --add",
                  RunProgram({ZRK_BIN, "sync", "--add", keepCase, pack, folder.string()}), pack,
                  before)) {
          // The file meets its new entry again, in whichever letters it was stored.
          const auto r = RunProgram({ZRK_BIN, "diff", pack, folder.string()});
          EXPECT_EQ(r.code, 0) << row.given << "\n" << r.out << r.err;
        }
      }
    }
}

// ..\a/b and ..\a\b both unpack to a/b: that path names neither of them for sure.
TEST(NameCasesCli, APathThatTwoEntriesShareIsRefusedWithBothNames) {
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string();
  test::WritePackFile(pack, {{"..\\a/b", ToBytes("slash")},
                             {"..\\a\\b", ToBytes("backslash")},
                             {"..\\c\\d", ToBytes("d")}});
  const std::string file = (dir / "f").string();
  test::WriteFile(file, std::string_view("new"));
  const std::string both = "\"a/b\" names 2 entries in " + pack + ": \"..\\a/b\", \"..\\a\\b\"";
  RunSteps({
      {{"cat", pack, "a/b"}, 1, both},
      {{"rm", pack, "a/b"}, 1, both},
      {{"mv", pack, "a/b", "..\\e"}, 1, both},
      {{"replace", pack, "a/b", file}, 1, both},
      {{"extract", pack, "-o", (dir / "out").string(), "./a/b"}, 1, "names 2 entries"},
      {{"cat", pack, "..\\a/b"}, 0, "slash"},
      {{"cat", pack, "..\\a\\b"}, 0, "backslash"},
      {{"cat", pack, "c/d"}, 0, "d"},
      {{"rm", pack, "..\\a/b"}, 0, "removed 1 entry"},
      {{"cat", pack, "a/b"}, 0, "backslash"},
  });
}

}  // namespace
}  // namespace zrk
