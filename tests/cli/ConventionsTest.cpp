// zrk follows the conventions of unzip, bsdtar and git: errors that name what was wrong,
// help with examples, '-' for standard input and output, names in the form unpack writes
// them, wildcards for extract, -q, -n, and exit statuses that scripts can rely on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Fixtures.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;
using test::ToBytes;

class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WritePackFile(pack(), {{"..\\data\\a.ini", ToBytes("a=1\r\n")},
                                 {"..\\data\\ui\\Logo.PNG", Bytes(300, 7)},
                                 {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", ToBytes("gbk")}});
  }
  test::RunResult Zrk(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), ZRK_BIN);
    return RunProgram(args, input);
  }
  std::string pack() const { return (dir_ / "Data.zrk").string(); }
  std::string out() const { return (dir_ / "out").string(); }
  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
  TempDir dir_;
};

TEST_F(Conventions, StatusAndFirstErrorLineOfEachCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string firstErrorLine;  // empty: nothing on stderr
  };
  const std::string p = pack();
  const std::string missing = (dir_ / "missing.zrk").string();
  const Case cases[] = {
      {{}, 2, "zrk: a command is required; 'zrk help' lists the commands"},
      {{"lst", p}, 2, "zrk: unknown command 'lst'; did you mean 'list'?"},
      {{"extact", p}, 2, "zrk: unknown command 'extact'; did you mean 'extract'?"},
      {{"patch-l", p}, 2, "zrk: unknown command 'patch-l'; did you mean 'patch-list'?"},
      {{"frobnicate", p}, 2, "zrk: unknown command 'frobnicate'; 'zrk help' lists the commands"},
      {{"--bogus"}, 2, "zrk: unknown option '--bogus'; 'zrk help' lists the commands"},
      {{"list", "--bogus", p}, 2, "zrk: unknown option '--bogus' for 'zrk list'"},
      {{"info", p, "extra"}, 2, "zrk: unexpected argument 'extra' for 'zrk info'"},
      {{"list"}, 2, "zrk: PACK is required"},
      {{"cat", p}, 2, "zrk: NAME is required"},
      {{"help", "lst"}, 2, "zrk: unknown command 'lst'; did you mean 'list'?"},
      {{"help"}, 0, ""},
      {{"help", "extract"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"list", missing}, 1, "zrk: cannot open " + missing},
      {{"cat", p, "data/a.ini"}, 0, ""},
      {{"cat", p, "..\\data\\a.ini"}, 0, ""},
      {{"cat", p, "data/nope.ini"}, 1, "zrk: no entry named \"data/nope.ini\" in " + p},
      {{"find", p, "a.ini"}, 0, ""},
      {{"find", p, "nothing"}, 1, ""},
      {{"extract", p, "-o", out(), "*.wav"}, 1, "zrk: no entry matches \"*.wav\" in " + p},
      {{"extract", p, "-o", out(), "-j", "0", "data/a.ini"}, 2, ""},
      {{"add", p, "data/new.txt", "-"}, 0, ""},
      {{"add", p, "..\\data\\a.ini", "-"},
       1,
       "zrk: an entry named \"..\\data\\a.ini\" already exists"},
      {{"verify", "-q", p}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << line << "\n" << r.err;
    if (c.code == 2 && c.firstErrorLine.empty()) {
      EXPECT_TRUE(r.err.starts_with("zrk: ")) << line << "\n" << r.err;  // any clear message
      continue;
    }
    // The system's reason may follow the path.
    if (c.firstErrorLine.find("cannot open") != std::string::npos)
      EXPECT_TRUE(FirstLine(r.err).starts_with(c.firstErrorLine)) << line << "\n" << r.err;
    else
      EXPECT_EQ(FirstLine(r.err), c.firstErrorLine) << line;
  }
}

TEST_F(Conventions, HelpShowsTheCommandsAndEachCommandsExample) {
  auto r = Zrk({"help"});
  EXPECT_NE(r.out.find("extract"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Exit status"), std::string::npos) << r.out;
  for (const char* command : {"list", "info", "cat", "find", "verify", "add", "replace", "create",
                              "patch", "patch-list", "extract", "unpack"}) {
    r = Zrk({"help", command});
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_NE(r.out.find("Example"), std::string::npos) << command << ":\n" << r.out;
    EXPECT_NE(r.out.find(std::string("zrk ") + command), std::string::npos) << r.out;
    EXPECT_EQ(Zrk({command, "--help"}).out, r.out) << command;
  }
}

TEST_F(Conventions, InfoSaysWhetherThisUserCanWriteThePack) {
  EXPECT_NE(Zrk({"info", pack()}).out.find("writable: yes\n"), std::string::npos);
  test::UnwritableFile lock(pack());
  if (!lock.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
  const auto r = Zrk({"info", pack()});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("writable: no"), std::string::npos) << r.out;
}

TEST_F(Conventions, DashIsStandardInputAndStandardOutput) {
  auto r = Zrk({"add", pack(), "..\\data\\piped.txt", "-"}, "from a pipe");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Zrk({"cat", pack(), "data/piped.txt"}).out, "from a pipe");
  r = Zrk({"replace", pack(), "data/a.ini", "-"}, "b=2");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Zrk({"cat", pack(), "..\\data\\a.ini"}).out, "b=2");

  const std::string file = (dir_ / "p.patch2").string();
  ASSERT_EQ(Zrk({"patch", pack(), "-o", file, "data/a.ini", "数据/图.txt"}).code, 0);
  r = Zrk({"patch", pack(), "-o", "-", "data/a.ini", "数据/图.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ToBytes(r.out), test::ReadFile(file));
  EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
}

TEST_F(Conventions, ExtractTakesWildcardsOverEitherFormOfTheName) {
  auto r = Zrk({"extract", pack(), "-o", out(), "*.ini", "数据/*"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "2 of 2 entries written to " + out() + "\n");
  EXPECT_TRUE(fs::exists(dir_ / "out/data/a.ini"));
  EXPECT_TRUE(fs::exists(dir_ / "out/数据/图.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "out/data/ui"));

  r = Zrk({"extract", pack(), "-o", out(), "--flat", "..\\data\\ui\\*", "data/ui/Logo.PNG"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1 of 1 entry written to " + out() + "\n") << "named twice, written once";
  EXPECT_TRUE(fs::exists(dir_ / "out/Logo.PNG"));

  // A pattern that matches nothing fails the command, but the rest is still written.
  r = Zrk({"extract", pack(), "-o", (dir_ / "o2").string(), "*.ini", "*.dds"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(fs::exists(dir_ / "o2/data/a.ini"));
}

TEST_F(Conventions, SkipExistingKeepsFilesAndQuietPrintsNothing) {
  fs::create_directories(dir_ / "out/data");
  test::WriteFile(dir_ / "out/data/a.ini", "mine");
  for (const char* flag : {"-n", "--skip-existing"}) {
    const auto r = Zrk({"unpack", pack(), "-o", out(), flag});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test::ReadFile(dir_ / "out/data/a.ini"), ToBytes("mine"));
    EXPECT_TRUE(fs::exists(dir_ / "out/data/ui/Logo.PNG"));
  }
  auto r = Zrk({"extract", pack(), "-o", out(), "-n", "data/a.ini"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0 of 1 entry written to " + out() + "; 1 existing file kept\n");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"unpack", "-q", pack(), "-o", out()},
        std::vector<std::string>{"-q", "unpack", pack(), "-o", out()},
        std::vector<std::string>{"verify", "--quiet", pack()},
        std::vector<std::string>{"add", "-q", pack(), "..\\q.txt", "-"},
        std::vector<std::string>{"mv", "-q", pack(), "..\\q.txt", "..\\r.txt"},
        std::vector<std::string>{"rm", "-q", pack(), "..\\r.txt"},
        std::vector<std::string>{"compact", "-q", pack()}}) {
    r = Zrk(args, "x");
    EXPECT_EQ(r.code, 0) << args[0] << r.err;
    EXPECT_EQ(r.out + r.err, "") << args[0];
  }
  EXPECT_EQ(test::ReadFile(dir_ / "out/data/a.ini"), ToBytes("a=1\r\n"))
      << "without -n it is replaced";
}

TEST_F(Conventions, OnATerminalTheBarEndsItsLineBeforeTheSummary) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  // script(1) runs the command on a terminal, where the bar is drawn.
  const std::string command = std::string(ZRK_BIN) + " unpack '" + pack() + "' -o '" + out() + "'";
  const auto r = RunProgram({"/bin/sh", "-c", "exec script -qec \"$0\" /dev/null", command});
  ASSERT_EQ(r.code, 0) << r.out;
  const size_t summary = r.out.find("3 of 3 entries written");
  ASSERT_NE(summary, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unpacking ["), std::string::npos) << r.out;
  ASSERT_GT(summary, 0u);
  EXPECT_EQ(r.out[summary - 1], '\n') << r.out;
}

TEST_F(Conventions, CountsReadRight) {
  test::WritePackFile(pack(), {{"..\\one.txt", ToBytes("1")}});
  EXPECT_EQ(Zrk({"verify", pack()}).out, "ok: 1 entry\n");
  EXPECT_EQ(Zrk({"unpack", pack(), "-o", out()}).out, "1 of 1 entry written to " + out() + "\n");
  const auto r = Zrk({"patch", pack(), "-o", (dir_ / "x.patch2").string(), "one.txt"});
  EXPECT_NE(r.out.find(": 1 entry, "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zrk
