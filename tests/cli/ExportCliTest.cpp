// zrk extract and zrk unpack, run as a user runs them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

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
  // Again: the picture there is the one this run would write, so it is left as it is.
  r = Zrk(
      {"extract", pack(), "--png", "-o", out(), "..\\ui\\a.tga", "..\\ui\\b.txt", "..\\ui\\c.dds"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "0 of 3 entries written to " + out() + "; 2 already there with the same content\n");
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
  r = Zrk({"extract", pack(), "-o", (dir_ / "plain").string(), "ui/*"});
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
                              " entries written whole to " + inner.string() +
                              "; 1 could not be read: its file is empty\n");
    EXPECT_EQ(ReadTree(inner), expected);
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file() && e.path() != pack()) {
        EXPECT_EQ(e.path().string().rfind(inner.string() + "/", 0), 0u) << e.path();
      }
  }
}

// A file that holds something other than its entry is never replaced unasked: the run writes
// nothing, not even a folder, and names the files; -n keeps them and writes the rest,
// --overwrite replaces them. A file that holds its entry's content already stands in no one's
// way and is not written again.
TEST_F(ExportCli, UnpackAndExtractOverAChangedFolderWriteNothingUnlessAsked) {
  std::vector<std::pair<std::string, Bytes>> entries;
  std::map<std::string, std::string> all;  // the folder as the pack has it
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({"..\\data\\f" + n + ".txt", ToBytes("content " + n)});
    all["data/f" + n + ".txt"] = "content " + n;
  }
  entries.push_back({"..\\data\\sub\\new.txt", ToBytes("new")});
  all["data/sub/new.txt"] = "new";
  test::WritePackFile(pack(), entries);
  const fs::path data = fs::path(out()) / "data";
  auto inode = [](const fs::path& p) {
    struct stat st = {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"unpack", pack(), "-o", out()},
        std::vector<std::string>{"extract", pack(), "-o", out(), "data/*"}}) {
    SCOPED_TRACE(args[0]);
    auto with = [&](const char* option) {
      std::vector<std::string> a = args;
      a.insert(a.begin() + 1, option);
      return Zrk(a);
    };
    fs::remove_all(out());
    ASSERT_EQ(Zrk(args).code, 0);
    // Six files edited, the first to content of the same size; a folder removed.
    for (int i = 0; i < 6; ++i)
      test::WriteFile(data / ("f" + std::to_string(i) + ".txt"), i == 0 ? "CONTENT 0" : "edited");
    fs::remove_all(data / "sub");
    const auto edited = ReadTree(out());
    const auto untouched = inode(data / "f7.txt");

    auto r = Zrk(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    const std::string f = "  " + (data / "f").string();
    EXPECT_EQ(r.err, "zrk: nothing was written: 6 files in " + out() +
                         " hold other content than their entries and would be overwritten:\n" + f +
                         "0.txt\n" + f + "1.txt\n" + f + "2.txt\n" + f + "3.txt\n" + f +
                         "4.txt\n  and 1 more\n"
                         "zrk: --overwrite replaces them; -n keeps them and writes the rest\n");
    EXPECT_EQ(ReadTree(out()), edited);
    EXPECT_FALSE(fs::exists(data / "sub")) << "not even a folder is made";

    r = with("-n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1 of 9 entries written to " + out() + "; 8 existing files kept\n");
    auto kept = edited;
    kept["data/sub/new.txt"] = "new";
    EXPECT_EQ(ReadTree(out()), kept);

    r = with("--overwrite");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "6 of 9 entries written to " + out() + "; 3 already there with the same content\n");
    EXPECT_EQ(ReadTree(out()), all);
    EXPECT_EQ(inode(data / "f7.txt"), untouched) << "a file that holds its content is not written";
    r = Zrk(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "0 of 9 entries written to " + out() + "; 9 already there with the same content\n");
  }
}

// Ctrl+C stops unpack between files: it says how far it got and the command that does the
// rest (the entries left are listed with -v only), and that command then finishes the folder.
TEST_F(ExportCli, AnInterruptedUnpackSaysWhatIsLeftAndHowToFinish) {
  // Enough small files that the run is far from done when its first file shows.
  constexpr int COUNT = 3000;
  std::vector<std::pair<std::string, Bytes>> entries;
  std::map<std::string, std::string> all;
  for (int i = 0; i < COUNT; ++i) {
    const std::string folder = "d" + std::to_string(i % 30), file = "f" + std::to_string(i);
    entries.push_back({"..\\" + folder + "\\" + file + ".txt", ToBytes("file " + file)});
    all[folder + "/" + file + ".txt"] = "file " + file;
  }
  test::WritePackFile(pack(), entries);
  const fs::path err = dir_ / "err.txt";
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "");
    fs::remove_all(out());
    std::vector<std::string> args = {ZRK_BIN, "unpack", pack(), "-o", out(), "-j", "1"};
    if (verbose) args.push_back("-v");
    const pid_t pid = test::StartProgram(args, err);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(fs::path(out()) / "d0" / "f0.txt") &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "status " << status;

    const std::string said = test::ToText(test::ReadFile(err));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        said, m,
        std::regex("^zrk: interrupted: ([0-9]+) of 3000 entries written to (.*); ([0-9]+) not "
                   "done( \\(-v lists them\\)|:)\n")))
        << said;
    const size_t written = std::stoul(m[1]), left = std::stoul(m[3]);
    EXPECT_EQ(m[2], out());
    EXPECT_EQ(written + left, size_t(COUNT));
    const auto tree = ReadTree(out());
    EXPECT_EQ(tree.size(), written) << "whole files of the entries written, nothing else";
    for (const auto& [path, content] : tree) EXPECT_EQ(content, all.at(path)) << path;
    // With -v, each entry not written on a line of its own; the command that finishes last.
    std::istringstream lines(said.substr(m[0].length()));
    std::set<std::string> listed;
    std::string line;
    while (std::getline(lines, line) && line.starts_with("  ")) listed.insert(line.substr(2));
    EXPECT_EQ(listed.size(), verbose ? left : 0u);
    for (const std::string& name : listed) {
      std::string path = name.substr(3);
      std::replace(path.begin(), path.end(), '\\', '/');
      EXPECT_TRUE(all.count(path) && !tree.count(path)) << name;
    }
    const std::string finish = "zrk: to finish, run: zrk unpack -n -j 1 " + pack() + " -o " + out();
    EXPECT_EQ(line, finish);
    EXPECT_FALSE(std::getline(lines, line)) << said;

    const auto r = Zrk({"unpack", "-n", "-j", "1", pack(), "-o", out()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              std::to_string(left) + " of 3000 entries written to " + out() + "; " +
                  (written == 1 ? "1 existing file" : std::to_string(written) + " existing files") +
                  " kept\n");
    EXPECT_EQ(ReadTree(out()), all);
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

// The entry names of `pack` in the path form, sorted, one space between: what a case below
// expects to be left, written or made.
std::string PathsOf(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (std::string name : names) {
    if (name.starts_with("..\\")) name.erase(0, 3);
    std::replace(name.begin(), name.end(), '\\', '/');
    paths.push_back(name);
  }
  std::sort(paths.begin(), paths.end());
  std::string joined;
  for (const std::string& path : paths) joined += (joined.empty() ? "" : " ") + path;
  return joined;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// --exclude and folder names pick entries one way in every command: a wildcard pattern over
// either form of the name, a name, or a folder (everything below it, and not an entry that
// merely starts with its name), A-Z in any case unless extract's --case-sensitive.
TEST_F(ExportCli, ExcludeAndFolderNamesPickTheSameEntriesInEveryCommand) {
  const fs::path pristine = dir_ / "pristine.zrk";
  test::WritePackFile(pristine, {{"..\\data\\config\\game.ini", ToBytes("g")},
                                 {"..\\data\\config\\Sound.INI", ToBytes("s")},
                                 {"..\\data\\configs.txt", ToBytes("c")},
                                 {"..\\data\\music\\a.ogg", ToBytes("o")},
                                 {"..\\data\\ui\\logo.png", ToBytes("l")}});
  const std::string tree = (dir_ / "tree").string(), made = (dir_ / "New.zrk").string();
  ASSERT_EQ(Zrk({"unpack", "-q", pristine.string(), "-o", tree}).code, 0);
  const std::string p = pack();
  struct Case {
    std::vector<std::string> args;
    int code;
    // What is there afterwards: the files written (unpack, extract), the entries made
    // (create) or the entries left (rm).
    std::string result;
  };
  const Case cases[] = {
      {{"unpack", p, "-o", out(), "--exclude", "*.ogg", "--exclude", "DATA/UI"},
       0,
       "data/config/Sound.INI data/config/game.ini data/configs.txt"},
      {{"unpack", p, "-o", out(), "--exclude", "data/config/"},
       0,
       "data/configs.txt data/music/a.ogg data/ui/logo.png"},
      {{"unpack", p, "-o", out(), "--exclude", "..\\data\\config", "--exclude=data/ui/LOGO.PNG"},
       0,
       "data/configs.txt data/music/a.ogg"},
      {{"extract", p, "-o", out(), "data/config"}, 0, "data/config/Sound.INI data/config/game.ini"},
      {{"extract", p, "-o", out(), "..\\DATA\\config\\", "--exclude", "data/config/sound.ini"},
       0,
       "data/config/game.ini"},
      {{"extract", "--case-sensitive", p, "-o", out(), "data/config", "--exclude", "*.ini"},
       0,
       "data/config/Sound.INI"},
      {{"extract", p, "-o", out(), "data/conf"}, 1, ""},
      {{"create", "--exclude", "data/music", "--exclude", "*.PNG", made, tree},
       0,
       "data/config/game.ini data/config/sound.ini data/configs.txt"},
      {{"create", "--exclude", "data", made, tree}, 0, ""},
      {{"rm", "-r", p, "data/CONFIG"}, 0, "data/configs.txt data/music/a.ogg data/ui/logo.png"},
      {{"rm", p, "*.ini", "data/music/A.OGG"}, 0, "data/configs.txt data/ui/logo.png"},
      // A folder needs -r; until every name is good, nothing goes.
      {{"rm", p, "*.ini", "data/ui"},
       1,
       "data/config/Sound.INI data/config/game.ini data/configs.txt data/music/a.ogg "
       "data/ui/logo.png"},
      {{"rm", p, "data/config/game.ini", "data/conf"},
       1,
       "data/config/Sound.INI data/config/game.ini data/configs.txt data/music/a.ogg "
       "data/ui/logo.png"},
  };
  auto names = [&](const std::string& packPath) {
    const auto r = Zrk({"list", packPath});
    EXPECT_EQ(r.code, 0) << r.err;
    return Lines(r.out);
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    fs::remove_all(out());
    fs::remove(made);
    fs::copy_file(pristine, p, fs::copy_options::overwrite_existing);
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    std::string result;
    if (c.args[0] == "rm") {
      result = PathsOf(names(p));
    } else if (c.args[0] == "create") {
      result = c.code == 0 ? PathsOf(names(made)) : "";
    } else {
      std::vector<std::string> files;
      for (const auto& [path, content] : ReadTree(out())) files.push_back(path);
      result = PathsOf(files);
    }
    EXPECT_EQ(result, c.result);
  }
}

// A dry run makes the checks of the run and prints what the run would do, in its form with
// "would", and changes nothing: not the pack's bytes, not the output folder, no new pack.
TEST_F(ExportCli, ADryRunPrintsWhatTheRunWouldDoAndChangesNothing) {
  const fs::path pristine = dir_ / "pristine.zrk";
  test::WritePackFile(pristine, {{"..\\data\\a.ini", ToBytes("a=1")},
                                 {"..\\data\\ui\\Logo.PNG", ToBytes("png")},
                                 {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", ToBytes("gbk")}});
  const std::string tree = (dir_ / "tree").string(), made = (dir_ / "New.zrk").string();
  const std::string file = (dir_ / "new.txt").string();
  test::WriteFile(file, "new");
  ASSERT_EQ(Zrk({"unpack", "-q", pristine.string(), "-o", tree}).code, 0);
  const std::string o = out();
  struct Case {
    std::vector<std::string> dry, real;  // the dry run, and the run it stands for
    int code;
    std::string dryOut, realOut;  // realOut: its start (create ends with the size)
    std::string beforeInOut;      // a file put in the output folder first: its content
  };
  const Case cases[] = {
      {{"rm", "-n", "-r", pack(), "data", "*.txt"},
       {"rm", "-r", pack(), "data", "*.txt"},
       0,
       "..\\data\\a.ini\n..\\data\\ui\\Logo.PNG\n..\\数据\\图.txt\nwould remove 3 entries; 0 "
       "left\n",
       "removed 3 entries; 0 left\n",
       ""},
      {{"add", "--dry-run", pack(), "data/New.txt", file},
       {"add", pack(), "data/New.txt", file},
       0,
       "would add ..\\data\\new.txt as entry 4\n",
       "added ..\\data\\new.txt as entry 4\n",
       ""},
      {{"add", "-n", pack(), "DATA/A.INI", file},
       {"add", pack(), "DATA/A.INI", file},
       1,
       "",
       "",
       ""},
      {{"create", "-n", "--exclude", "data/ui", made, tree},
       {"create", "--exclude", "data/ui", made, tree},
       0,
       "..\\data\\a.ini\n..\\数据\\图.txt\n2 entries would be written to " + made + "\n",
       "2 entries written to " + made + " (",
       ""},
      {{"unpack", "--dry-run", pack(), "-o", o, "--exclude", "数据"},
       {"unpack", pack(), "-o", o, "--exclude", "数据"},
       0,
       o + "/data/ui/Logo.PNG\n1 of 2 entries would be written to " + o +
           "; 1 already there with the same content\n",
       "1 of 2 entries written to " + o + "; 1 already there with the same content\n",
       "a=1"},
      {{"unpack", "--dry-run", pack(), "-o", o}, {"unpack", pack(), "-o", o}, 1, "", "", "edited"},
      {{"unpack", "--dry-run", "--overwrite", pack(), "-o", o},
       {"unpack", "--overwrite", pack(), "-o", o},
       0,
       o + "/data/a.ini\n" + o + "/data/ui/Logo.PNG\n" + o +
           "/数据/图.txt\n3 of 3 entries would be written to " + o + "\n",
       "3 of 3 entries written to " + o + "\n",
       "edited"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.dry) line += a + " ";
    SCOPED_TRACE(line);
    fs::remove_all(o);
    fs::remove(made);
    fs::copy_file(pristine, pack(), fs::copy_options::overwrite_existing);
    if (!c.beforeInOut.empty()) {
      fs::create_directories(fs::path(o) / "data");
      test::WriteFile(fs::path(o) / "data" / "a.ini", c.beforeInOut);
    }
    const Bytes packBefore = test::ReadFile(pack());
    const auto outBefore = ReadTree(o);

    const auto dry = Zrk(c.dry);
    EXPECT_EQ(dry.code, c.code) << dry.err;
    EXPECT_EQ(dry.out, c.dryOut);
    EXPECT_EQ(test::ReadFile(pack()), packBefore);
    EXPECT_EQ(ReadTree(o), outBefore);
    EXPECT_FALSE(fs::exists(made));

    const auto real = Zrk(c.real);
    EXPECT_EQ(real.code, c.code) << real.err;
    // The run's errors, or none (a run that went well may add notes of its own).
    EXPECT_EQ(dry.err, c.code ? real.err : "");
    EXPECT_TRUE(real.out.starts_with(c.realOut)) << real.out;
    EXPECT_EQ(c.realOut.empty(), real.out.empty()) << real.out;
  }
}

}  // namespace
}  // namespace zrk
