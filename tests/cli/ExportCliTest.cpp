// zrk extract and zrk unpack, run as a user runs them.
#include <gtest/gtest.h>

#include <map>

#include "core/images/ImageConvert.h"
#include "core/names/Gbk.h"
#include "support/Fixtures.h"
#include "support/HostileNames.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;
using test::ToBytes;

std::map<std::string, std::string> ReadTree(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(dir)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      tree[fs::relative(e.path(), dir).string()] = test::ToText(test::ReadFile(e.path()));
  return tree;
}

class ExportCli : public ::testing::Test {
 protected:
  test::RunResult Zrk(std::vector<std::string> args) {
    args.insert(args.begin(), ZRK_BIN);
    return RunProgram(args);
  }
  std::string pack() const { return (dir_ / "Data.zrk").string(); }
  std::string out() const { return (dir_ / "out").string(); }
  TempDir dir_;
};

TEST_F(ExportCli, ExtractWithTreeOrFlat) {
  test::WritePackFile(pack(), {{"..\\data\\a.ini", ToBytes("a=1")},
                               {"..\\data\\ui\\Logo.PNG", ToBytes("png")},
                               {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", ToBytes("gbk")}});
  auto r = Zrk({"extract", pack(), "-o", out(), "..\\data\\ui\\Logo.PNG", "..\\数据\\图.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "2 of 2 entries written to " + out() + "\n");
  EXPECT_EQ(ReadTree(out()), (std::map<std::string, std::string>{{"data/ui/Logo.PNG", "png"},
                                                                 {"数据/图.txt", "gbk"}}));

  fs::remove_all(out());
  r = Zrk({"extract", pack(), "--flat", "-o", out(), "..\\data\\ui\\Logo.PNG", "..\\nope.txt",
           "..\\data\\a.ini"});
  EXPECT_EQ(r.code, 1) << "a name that is not in the pack fails the run";
  EXPECT_NE(r.err.find("no entry named \"..\\nope.txt\""), std::string::npos) << r.err;
  EXPECT_EQ(ReadTree(out()),
            (std::map<std::string, std::string>{{"Logo.PNG", "png"}, {"a.ini", "a=1"}}));
}

TEST_F(ExportCli, ExtractPngConvertsPicturesAndKeepsTheRest) {
  // A 2 x 1 true-colour TGA with alpha, rows top first: one red half-transparent pixel, one
  // opaque blue one.
  Bytes tga(18, 0);
  tga[2] = 2, tga[12] = 2, tga[14] = 1, tga[16] = 32, tga[17] = 0x28;
  tga.insert(tga.end(), {0, 0, 255, 128, 255, 0, 0, 255});
  test::WritePackFile(pack(), {{"..\\ui\\a.tga", tga},
                               {"..\\ui\\b.txt", ToBytes("text")},
                               {"..\\ui\\c.dds", ToBytes("DDS broken")}});
  auto r = Zrk(
      {"extract", pack(), "--png", "-o", out(), "..\\ui\\a.tga", "..\\ui\\b.txt", "..\\ui\\c.dds"});
  EXPECT_EQ(r.code, 1) << "a picture that does not decode fails the run";
  EXPECT_NE(r.err.find("..\\ui\\c.dds: cannot be converted to PNG"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "2 of 3 entries written to " + out() + "\n");
  // The encoder is deterministic: the file is the library's PNG of the decoded picture.
  auto png = ConvertImageToPng("a.tga", tga);
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(ReadTree(out()), (std::map<std::string, std::string>{{"ui/a.png", test::ToText(*png)},
                                                                 {"ui/b.txt", "text"}}));
}

// A real .png entry that a converted picture takes the file of is not written: a failure of
// this run, unlike two entries of one path in the pack, which one-by-one writing would give.
TEST_F(ExportCli, ExtractPngFailsWhenAConvertedPictureTakesAnEntrysFile) {
  Bytes tga(18, 0);
  tga[2] = 2, tga[12] = 1, tga[14] = 1, tga[16] = 24;
  tga.insert(tga.end(), {1, 2, 3});
  test::WritePackFile(pack(), {{"..\\ui\\a.png", ToBytes("real png")}, {"..\\ui\\a.tga", tga}});
  auto r = Zrk({"extract", pack(), "--png", "-o", out(), "ui/*"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "zrk: ..\\ui\\a.png: not written, the later entry ..\\ui\\a.tga, converted to PNG, "
            "goes to the same file\n");
  EXPECT_EQ(r.out, "1 of 2 entries written to " + out() + "\n");
  r = Zrk({"extract", pack(), "-o", out(), "ui/*"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(ExportCli, UnpackWritesEveryEntryAndTheLaterOneWins) {
  test::WritePackFile(pack(), {{"..\\a\\x.txt", ToBytes("first")},
                               {"..\\b\\y.txt", ToBytes("y")},
                               {"..\\a\\x.txt", ToBytes("second")}});
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(out());
    const auto r = Zrk({"unpack", pack(), "-o", out(), "-j", jobs});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "zrk: ..\\a\\x.txt: not written, the later entry ..\\a\\x.txt goes to the same "
              "file\n")
        << "no progress bar when stderr is not a terminal";
    EXPECT_EQ(r.out, "2 of 3 entries written to " + out() + "\n");
    EXPECT_EQ(ReadTree(out()),
              (std::map<std::string, std::string>{{"a/x.txt", "second"}, {"b/y.txt", "y"}}));
  }
  EXPECT_EQ(Zrk({"unpack", pack(), "-o", out(), "-j", "0"}).code, 2);
}

TEST_F(ExportCli, FlatExtractSaysWhichEntryALaterOneReplaced) {
  test::WritePackFile(
      pack(), {{"..\\a\\same.txt", ToBytes("first")}, {"..\\b\\same.txt", ToBytes("second")}});
  const auto r =
      Zrk({"extract", pack(), "--flat", "-o", out(), "..\\a\\same.txt", "..\\b\\same.txt"});
  EXPECT_EQ(r.code, 0) << "what a one-by-one export gives is not a failure";
  EXPECT_EQ(r.out, "1 of 2 entries written to " + out() + "\n");
  EXPECT_EQ(r.err,
            "zrk: ..\\a\\same.txt: not written, the later entry ..\\b\\same.txt goes to the same "
            "file\n");
  EXPECT_EQ(ReadTree(out()), (std::map<std::string, std::string>{{"same.txt", "second"}}));
}

TEST_F(ExportCli, ALinkBelowTheOutputFolderIsReportedAndNeverFollowed) {
  test::WritePackFile(
      pack(), {{"..\\data\\text\\readme", ToBytes("readme")}, {"..\\top.txt", ToBytes("top")}});
  fs::create_directories(dir_ / "outside");
  fs::create_directories(out());
  fs::create_symlink(dir_ / "outside", fs::path(out()) / "data");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"unpack", pack(), "-o", out()},
        std::vector<std::string>{"extract", pack(), "-o", out(), "..\\data\\text\\readme"}}) {
    SCOPED_TRACE(args[0]);
    const auto r = Zrk(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "zrk: ..\\data\\text\\readme: a symbolic link is in the way: " + out() + "/data\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  }
  EXPECT_EQ(ReadTree(out()), (std::map<std::string, std::string>{{"top.txt", "top"}}));
}

// An entry named like the pack, unpacked beside it, would put its bytes in the pack's place
// while the pack is being read; so would one that meets another name of the pack (a hard
// link). Each is refused by name, and everything else is written.
TEST_F(ExportCli, AnExportNeverReplacesThePackItReads) {
  test::WritePackFile(pack(), {{"..\\Data.zrk", ToBytes("not a pack")},
                               {"..\\twin.zrk", ToBytes("twin")},
                               {"..\\other.txt", ToBytes("other")}});
  fs::create_hard_link(pack(), dir_ / "twin.zrk");
  const Bytes before = test::ReadFile(pack());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"unpack", pack(), "-o", dir_.path().string()},
        std::vector<std::string>{"extract", pack(), "-o", dir_.path().string(), "*.zrk"},
        std::vector<std::string>{"unpack", (dir_ / "twin.zrk").string(), "-o", dir_.path().string(),
                                 "-j", "1"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto r = Zrk(args);
    EXPECT_EQ(r.code, 1);
    for (const char* name : {"Data.zrk", "twin.zrk"})
      EXPECT_NE(r.err.find(std::string("zrk: ..\\") + name +
                           ": the pack being read is in the way: " + (dir_ / name).string() + "\n"),
                std::string::npos)
          << r.err;
    EXPECT_EQ(test::ReadFile(pack()), before);
    EXPECT_EQ(test::ReadFile(dir_ / "twin.zrk"), before);
  }
  EXPECT_EQ(test::ToText(test::ReadFile(dir_ / "other.txt")), "other");
}

// Which names the engine refuses is its own tests' business (the whole table of hostile names
// is there); here, a few of them show that each command passes every entry it did not write on
// as a line of its own, fails the run, and writes nothing outside the folder.
TEST_F(ExportCli, HostileNamesWriteNothingOutsideTheFolderAndAreEachReported) {
  const auto hostile = test::HostileSample();
  std::vector<std::pair<std::string, Bytes>> entries;
  std::vector<std::string> names;  // as the command line gives them
  for (const auto& e : hostile) {
    entries.push_back({e.name, ToBytes(e.content)});
    names.push_back(GbkToUtf8(e.name));
  }
  // And a body that does not unpack: written as an empty file, and said so.
  entries.push_back({"..\\broken.bin", Bytes(1000, 'b')});
  names.push_back("..\\broken.bin");
  Bytes bytes = test::MakePack(entries);
  const uint8_t* rec = bytes.data() + 54 + (entries.size() - 1) * 304;
  std::fill_n(bytes.begin() + ReadLE32(rec + RECORD_BODY_OFFSET),
              ReadLE32(rec + RECORD_STORED_SIZE), 0xEE);
  test::WriteFile(pack(), bytes);
  // Nested, so that a file one level up would be seen.
  const fs::path inner = dir_ / "deep" / "out";
  struct Run {
    const char* what;
    std::vector<std::string> args;
    bool flat;
  };
  std::vector<Run> runs = {
      {"unpack", {"unpack", pack(), "-o", inner.string()}, false},
      {"extract", {"extract", pack(), "-o", inner.string()}, false},
      {"extract --flat", {"extract", pack(), "--flat", "-o", inner.string()}, true}};
  for (size_t r = 1; r < runs.size(); ++r)
    runs[r].args.insert(runs[r].args.end(), names.begin(), names.end());

  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    fs::remove_all(dir_ / "deep");
    const auto result = Zrk(run.args);
    EXPECT_EQ(result.code, 1) << result.err;
    std::map<std::string, std::string> expected = {{"broken.bin", ""}};
    size_t written = 0;
    for (const auto& e : hostile) {
      const char* at = run.flat ? e.flat : e.tree;
      if (at && *at) {
        expected[at] = e.content;
        ++written;
        continue;
      }
      const std::string said =
          "zrk: " + GbkToUtf8(e.name) + ": " + (at ? "cannot write" : "refused: ");
      EXPECT_NE(result.err.find(said), std::string::npos) << said << "\n" << result.err;
    }
    EXPECT_NE(
        result.err.find("zrk: ..\\broken.bin: the body does not unpack; written as an empty file"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, std::to_string(written) + " of " + std::to_string(entries.size()) +
                              " entries written to " + inner.string() + "\n");
    EXPECT_EQ(ReadTree(inner), expected);
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file() && e.path() != pack()) {
        EXPECT_EQ(e.path().string().rfind(inner.string() + "/", 0), 0u) << e.path();
      }
  }
}

TEST_F(ExportCli, UnpackOfAnUnreadablePackOrFolderFails) {
  test::WriteFile(dir_ / "junk.zrk", "not a pack");
  auto r = Zrk({"unpack", (dir_ / "junk.zrk").string(), "-o", out()});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(out()));

  test::WritePackFile(pack(), {{"..\\a.txt", ToBytes("a")}});
  r = Zrk({"unpack", pack(), "-o", (dir_ / "junk.zrk" / "x").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot create the output folder"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zrk
