// What zrk prints: names with control bytes as one safe line, and output that cannot be
// written reported as a failure.
#include <gtest/gtest.h>

#include <map>

#include "core/names/Gbk.h"
#include "core/patch/PatchCipher.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;
using test::ToBytes;

// A name that clears the screen, rings the bell and breaks the line when printed raw.
const std::string CONTROL_NAME = "..\\h\\ctl\x01\x07\x1b[2J\n\r\x7f.txt";
const std::string CONTROL_TEXT = "..\\h\\ctl%01%07%1B[2J%0A%0D%7F.txt";

class OutputCli : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WritePackFile(pack(), {{CONTROL_NAME, ToBytes("hidden")},
                                 {"..\\100%.txt", ToBytes("percent")},
                                 {"..\\plain.txt", ToBytes("plain")}});
  }
  test::RunResult Zrk(std::vector<std::string> args) {
    args.insert(args.begin(), ZRK_BIN);
    return RunProgram(args);
  }
  // Runs zrk with its standard output on `target` (a file or /dev/full).
  test::RunResult ZrkInto(const std::string& target, std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + target, ZRK_BIN});
    return RunProgram(args);
  }
  std::string pack() const { return (dir_ / "Data.zrk").string(); }
  TempDir dir_;
};

bool HasControlBytes(const std::string& s) {
  for (const char c : s)
    if ((uint8_t(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return true;
  return false;
}

TEST_F(OutputCli, ControlBytesOfNamesPrintAsEscapesThatTheCommandsAcceptBack) {
  auto r = Zrk({"list", pack()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, CONTROL_TEXT + "\n..\\100%25.txt\n..\\plain.txt\n");

  r = Zrk({"find", pack(), "ctl"});
  EXPECT_EQ(r.out, CONTROL_TEXT + "\n");

  // The escaped form, and the raw bytes, both name the entry.
  for (const std::string& given : {CONTROL_TEXT, CONTROL_NAME}) {
    r = Zrk({"cat", pack(), given});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "hidden");
  }
  r = Zrk({"cat", pack(), "..\\100%25.txt"});
  EXPECT_EQ(r.out, "percent");

  const std::string out = (dir_ / "out").string();
  r = Zrk({"extract", pack(), "--flat", "-o", out, CONTROL_TEXT});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::ReadFile(fs::path(out) / GbkToUtf8("ctl\x01\x07\x1b[2J\n\r\x7f.txt")),
            ToBytes("hidden"));

  // JSON keeps its own escapes.
  r = Zrk({"list", "--json", pack()});
  EXPECT_NE(r.out.find("\"..\\\\h\\\\ctl\\u0001\\u0007\\u001b[2J\\n\\r"), std::string::npos)
      << r.out;
}

TEST_F(OutputCli, ErrorLinesAndReportsNeverCarryRawControlBytes) {
  // Broken entries with control names, so that verify and unpack report them.
  test::RawRecord broken{CONTROL_NAME, 54 + 2 * 304, 4, 4, {}, {}};
  test::RawRecord past{"..\\past\x1b.bin", 5000, 10, 10, {}, {}};
  test::WriteFile(pack(), test::LayOutPack(2, {broken, past}, ToBytes("abcd")));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"verify", {"verify", pack()}},
      {"unpack", {"unpack", pack(), "-o", (dir_ / "out").string()}},
      {"a name that is not there", {"cat", pack(), "..\\nope\x1b[2J\n.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(HasControlBytes(r.out)) << r.out;
    EXPECT_FALSE(HasControlBytes(r.err)) << r.err;
    EXPECT_NE((r.out + r.err).find("%1B"), std::string::npos) << r.out << r.err;
  }
}

TEST_F(OutputCli, PatchListShowsControlBytesAsEscapes) {
  // A patch index is made of lines, so its names hold no line breaks; other control bytes pass.
  test::WritePackFile(pack(), {{"..\\esc\x1b[2J\x07\x7f.txt", ToBytes("e")}});
  const std::string patch = (dir_ / "p.patch2").string();
  ASSERT_EQ(Zrk({"patch", pack(), "..\\esc%1B[2J%07%7F.txt", "-o", patch}).code, 0);
  const auto r = Zrk({"patch-list", patch});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\t') + 1), "..\\esc%1B[2J%07%7F.txt\t");
}

TEST_F(OutputCli, NewNamesWithControlCharactersAreRefused) {
  test::WriteFile(dir_ / "new.txt", "fresh");
  for (const std::string name : {"..\\ret.txt\n", "..\\a\tb.txt", "..\\esc%1B.txt"}) {
    SCOPED_TRACE(name);
    const auto r = Zrk({"add", pack(), name, (dir_ / "new.txt").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("control character"), std::string::npos) << r.err;
    EXPECT_FALSE(HasControlBytes(r.err)) << r.err;
  }
  EXPECT_EQ(Zrk({"list", pack()}).out, CONTROL_TEXT + "\n..\\100%25.txt\n..\\plain.txt\n");
}

// Output that never arrives is a failure with one line that says so, for every command that
// prints.
TEST_F(OutputCli, AFullOutputIsAFailure) {
  const std::string patch = (dir_ / "p.patch2").string();
  ASSERT_EQ(Zrk({"patch", pack(), "..\\plain.txt", "-o", patch}).code, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"list", pack()},
      {"list", "--json", pack()},
      {"info", pack()},
      {"find", pack(), "txt"},
      {"verify", pack()},
      {"cat", pack(), "..\\plain.txt"},
      {"patch-list", patch},
      {"extract", pack(), "-o", (dir_ / "x").string(), "..\\plain.txt"},
      {"unpack", pack(), "-o", (dir_ / "u").string()},
      {"--help"},
      {"--version"},
      {"list", "--help"},
      {"help", "list"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const auto ok = ZrkInto("/dev/null", args);
    EXPECT_EQ(ok.code, 0) << ok.err;
    const auto full = ZrkInto("/dev/full", args);
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "zrk: cannot write to standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace zrk
