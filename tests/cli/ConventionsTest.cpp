// zrk follows the conventions of unzip, bsdtar and git: errors that name what was wrong,
// help with examples, '-' for standard input and output, names in the form unpack writes
// them, wildcards for extract, -q, -n, and exit statuses that scripts can rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/Fixtures.h"
#include "support/Needs.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;
using test::ToBytes;

// A strict reader of JSON that says whether a text is exactly one JSON value and white space.
class JsonChecker {
 public:
  // Reads white space, one value and white space again, then asks whether the whole text was used
  // up. That last comparison is what refuses two documents in a row: in {"a":1}{} the value ends
  // at offset 7 of 9.
  static bool IsOneDocument(std::string_view text) {
    JsonChecker c(text);
    c.Space();
    if (!c.Value()) return false;
    c.Space();
    return c.i_ == text.size();
  }

 private:
  // Private, so that IsOneDocument is the one way in. The checker keeps a view and no copy, which
  // is enough because it lives only for that call.
  explicit JsonChecker(std::string_view t) : t_(t) {}
  bool More() const { return i_ < t_.size(); }
  // strchr also finds the null that ends its list, so without the second test a null byte in the
  // text would pass as white space.
  void Space() {
    while (More() && std::strchr(" \t\r\n", t_[i_]) && t_[i_]) ++i_;
  }
  // Moves past `word` if it comes next, and otherwise leaves the position alone so that the caller
  // can try something else. At the end of the text substr gives an empty view, which matches none
  // of the words asked for.
  bool Take(std::string_view word) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // Chooses by the first character and leaves the position just after the value. White space
  // before it must already be skipped. Any character that starts nothing else goes to Number,
  // which fails for want of a digit.
  bool Value() {
    if (!More()) return false;
    switch (t_[i_]) {
      case '{':
        return Container('}', true);
      case '[':
        return Container(']', false);
      case '"':
        return String();
      case 't':
        return Take("true");
      case 'f':
        return Take("false");
      case 'n':
        return Take("null");
      default:
        return Number();
    }
  }
  // Reads an object or an array, from its opening bracket to `close`. The two differ only in the
  // key and colon that come before each value of an object. Nested containers come back here
  // through Value.
  bool Container(char close, bool object) {
    ++i_;
    Space();
    // An empty container is accepted here and nowhere else. After a comma the loop insists on
    // another value, so [1,] fails: the closing bracket reaches Number, which finds no digit.
    if (Take(std::string_view(&close, 1))) return true;
    for (;;) {
      Space();
      // The comma operator skips the white space between key and colon within the condition. {a:1}
      // fails at String for its missing quote, and {"a"} at the colon.
      if (object && !(String() && (Space(), Take(":")))) return false;
      Space();
      if (!Value()) return false;
      Space();
      if (Take(",")) continue;
      return Take(std::string_view(&close, 1));
    }
  }
  bool String() {
    if (!Take("\"")) return false;
    while (More()) {
      // Unsigned, because a plain char may be signed: the bytes of UTF-8 text from 80 up would
      // then be negative and be refused below as control characters.
      const unsigned char c = t_[i_++];
      if (c == '"') return true;
      // JSON wants control characters escaped, so a raw tab or line break inside a string is an
      // error.
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (!More()) return false;
      const char e = t_[i_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k)
          if (!More() || !std::isxdigit(static_cast<unsigned char>(t_[i_++]))) return false;
      } else if (!std::strchr("\"\\/bfnrt", e) || !e) {
        // Reached by an unknown escape such as \x, and by a null byte, which strchr would
        // otherwise find at the end of its list.
        return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  // For -1.5e3 this takes the minus, the digits 1, the point, the digits 5, the e and the digits
  // 3. It stops at the first character that does not fit, and the caller decides whether that one
  // may follow: in [01x] the x is neither a comma nor a bracket, so Container refuses it.
  bool Number() {
    const size_t start = i_;
    Take("-");
    // Takes a run of digits and says whether there was at least one, so a point or an exponent
    // with nothing after it is an error.
    auto digits = [&] {
      const size_t from = i_;
      while (More() && std::isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
      return i_ > from;
    };
    if (!digits()) return false;
    if (Take(".") && !digits()) return false;
    if (More() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (!Take("+")) Take("-");
      if (!digits()) return false;
    }
    return i_ > start;
  }

  std::string_view t_;
  // At most t_.size(): each step forward follows a More() or a matched word. Take relies on this,
  // since substr throws for a position beyond the end.
  size_t i_ = 0;
};

class Conventions : public ::testing::Test {
 protected:
  // Three entries, which later tests count on: a text, a binary one with capitals in its name, and
  // one whose folder and file names are GBK bytes, to be printed and matched as UTF-8. Two of the
  // three lie below data.
  void SetUp() override {
    test::WritePackFile(pack(), {{"..\\data\\a.ini", ToBytes("a=1\r\n")},
                                 {"..\\data\\ui\\Logo.PNG", Bytes(300, 7)},
                                 {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", ToBytes("gbk")}});
  }
  // `input` is what the program reads on standard input. Left out, it is empty, so a command given
  // '-' then reads no bytes.
  test::RunResult Zrk(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), ZRK_BIN);
    return RunProgram(args, input);
  }
  std::string pack() const { return (dir_ / "Data.zrk").string(); }
  // The fixture does not create this folder, so a test can tell from its absence that a command
  // wrote nothing.
  std::string out() const { return (dir_ / "out").string(); }
  // Without a line break find gives npos, and substr then returns the whole text; empty stays
  // empty.
  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
  TempDir dir_;
};

// Without a line break at the end, since it is compared with what FirstLine returns.
const std::string STDIN_PACK =
    "zrk: a pack must be a file that can be read at any offset; standard input cannot be used";

TEST_F(Conventions, StatusAndFirstErrorLineOfEachCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string firstErrorLine;  // empty: nothing on stderr
  };
  const std::string p = pack();
  const std::string missing = (dir_ / "missing.zrk").string();
  // The cases run in this order on one pack. rm on the folder data is refused and counts 2
  // entries; it must come before the add of data/new.txt, which would make them 3. Status 2 is a
  // command line that cannot be understood or used, 1 a command that failed or found nothing. The
  // last case shows how a file that is really named '-' is reached: ./- is taken as a path.
  const Case cases[] = {
      {{}, 2, "zrk: a command is required; 'zrk help' lists the commands"},
      {{"lst", p}, 2, "zrk: unknown command 'lst'; did you mean 'list'?"},
      {{"extact", p}, 2, "zrk: unknown command 'extact'; did you mean 'extract'?"},
      {{"patch-l", p}, 2, "zrk: unknown command 'patch-l'; did you mean 'patch-list'?"},
      {{"frobnicate", p}, 2, "zrk: unknown command 'frobnicate'; 'zrk help' lists the commands"},
      {{"--bogus"}, 2, "zrk: unknown option '--bogus'; 'zrk help' lists the commands"},
      {{"list", "--bogus", p}, 2, "zrk: unknown option '--bogus' for 'zrk list'"},
      // Named as what it is, though its value then takes PACK's place or PACK goes missing.
      {{"unpack", "--bogus", "*.ogg", p}, 2, "zrk: unknown option '--bogus' for 'zrk unpack'"},
      {{"cat", "--bogus", p}, 2, "zrk: unknown option '--bogus' for 'zrk cat'"},
      {{"rm", p, "data"}, 1, "zrk: data is a folder; use -r to remove the 2 entries below it"},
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
      // A pack is read at any offset and written in place: a pipe will not do.
      {{"list", "-"}, 2, STDIN_PACK},
      {{"cat", "-", "data/a.ini"}, 2, STDIN_PACK},
      {{"add", "-", "data/b.ini", p}, 2, STDIN_PACK},
      {{"create", "-", dir_.path().string()}, 2, STDIN_PACK},
      {{"unpack", "-"}, 2, STDIN_PACK},
      {{"list", "./-"}, 1, "zrk: cannot open ./-"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << line << "\n" << r.err;
    // Only for status 2 does an empty expectation mean any message. With status 0 or 1 it falls
    // through to the comparison below and demands a silent stderr, as for find without a match.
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

// A folder where the pack belongs is named for what it is, with the command's usage line; where
// the other argument looks like a pack, the command line with the two swapped is offered.
// Nothing is written.
TEST_F(Conventions, AFolderGivenAsThePackIsNamedWithTheUsage) {
  const std::string game = (dir_ / "game").string(), made = (dir_ / "New.zrk").string();
  fs::create_directories(game);
  test::WriteFile(dir_ / "game" / "a.ini", "a");
  const std::string create = "zrk: create makes PACK from the files below DIR: '" + game +
                             "' is a folder",
                    createUsage = "Usage: zrk create [OPTIONS] PACK DIR\n";
  const std::string notPack = "zrk: '" + game + "' is a folder; PACK must be a pack file";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The swap is offered where the other argument could be the pack: a name not taken yet, with or
  // without .zrk, or a real pack. In the third case it is a folder as well, so swapping would not
  // help, and unpack and list have no second argument. The offered line keeps the command's own
  // option -9 but not the -q given before the command.
  const Case cases[] = {
      {{"create", game, made},
       create + "; did you mean 'zrk create " + made + " " + game + "'?\n" + createUsage},
      {{"-q", "create", "-9", game, out()},
       create + "; did you mean 'zrk create -9 " + out() + " " + game + "'?\n" + createUsage},
      {{"create", "--force", game, dir_.path().string()}, create + "\n" + createUsage},
      {{"unpack", game}, notPack + "\nUsage: zrk unpack [OPTIONS] PACK\n"},
      {{"sync", game, pack()},
       notPack + "; did you mean 'zrk sync " + pack() + " " + game +
           "'?\nUsage: zrk sync [OPTIONS] PACK FOLDER\n"},
      {{"list", game}, notPack + "\nUsage: zrk list [OPTIONS] PACK\n"},
  };
  const Bytes packBefore = test::ReadFile(pack());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, 2);
    // The whole of stderr is compared, so the usage line must be there and nothing may follow it.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // These two names were second arguments to create. They still must not exist, which shows that
  // the swap was only offered and not carried out.
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(fs::exists(out()));
  EXPECT_TRUE(fs::is_directory(game));
  EXPECT_EQ(test::ReadFile(pack()), packBefore);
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
    // Both ways to ask for help must give the same text, to the byte.
    EXPECT_EQ(Zrk({command, "--help"}).out, r.out) << command;
  }
}

TEST_F(Conventions, InfoSaysWhetherThisUserCanWriteThePack) {
  // Asked first while the pack can still be written; the next line takes that away.
  EXPECT_NE(Zrk({"info", pack()}).out.find("writable: yes\n"), std::string::npos);
  test::UnwritableFile lock(pack());
  // Root, for one, may write to a file whatever its mode says. Where the file cannot be made
  // unwritable, the rest would test nothing.
  if (!lock.ok()) ZRK_SKIP_WITHOUT("unwritable", "cannot make a file unwritable here");
  const auto r = Zrk({"info", pack()});
  EXPECT_EQ(r.code, 0);
  // No line break in the searched text, unlike for yes above, so more may follow the word on its
  // line.
  EXPECT_NE(r.out.find("writable: no"), std::string::npos) << r.out;
}

TEST_F(Conventions, DashIsStandardInputAndStandardOutput) {
  // The name goes in with backslashes and is read back with slashes, and the other way round for
  // replace below, so both forms must lead to the same entry.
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
  // The patch on stdout must equal the one written to a file, byte for byte. A summary line
  // printed to stdout as well would spoil it.
  EXPECT_EQ(ToBytes(r.out), test::ReadFile(file));
  // '-' must not have been taken for a file name in the current folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
}

TEST_F(Conventions, ExtractTakesWildcardsOverEitherFormOfTheName) {
  auto r = Zrk({"extract", pack(), "-o", out(), "*.ini", "数据/*"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The total counts the entries selected, 2, and not the 3 in the pack.
  EXPECT_EQ(r.out, "2 of 2 entries written to " + out() + "\n");
  EXPECT_TRUE(fs::exists(dir_ / "out/data/a.ini"));
  EXPECT_TRUE(fs::exists(dir_ / "out/数据/图.txt"));
  // Folders are made only for what is written: Logo.PNG was not selected, so its folder is missing
  // too.
  EXPECT_FALSE(fs::exists(dir_ / "out/data/ui"));

  // The pattern and the plain name select the same entry, one written with backslashes and one
  // with slashes. --flat drops the folders, so the file lands directly in the output folder.
  r = Zrk({"extract", pack(), "-o", out(), "--flat", "..\\data\\ui\\*", "data/ui/Logo.PNG"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1 of 1 entry written to " + out() + "\n") << "named twice, written once";
  EXPECT_TRUE(fs::exists(dir_ / "out/Logo.PNG"));

  // A pattern that matches nothing fails the command, but the rest is still written.
  r = Zrk({"extract", pack(), "-o", (dir_ / "o2").string(), "*.ini", "*.dds"});
  // The failure is told by the exit status alone; what *.ini matched is there all the same.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(fs::exists(dir_ / "o2/data/a.ini"));
}

TEST_F(Conventions, SkipExistingKeepsFilesAndQuietPrintsNothing) {
  fs::create_directories(dir_ / "out/data");
  test::WriteFile(dir_ / "out/data/a.ini", "mine");
  // The first pass writes the missing files around the kept a.ini. The second finds all three in
  // place and must succeed as well.
  for (const char* flag : {"-n", "--skip-existing"}) {
    const auto r = Zrk({"unpack", pack(), "-o", out(), flag});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test::ReadFile(dir_ / "out/data/a.ini"), ToBytes("mine"));
    EXPECT_TRUE(fs::exists(dir_ / "out/data/ui/Logo.PNG"));
  }
  auto r = Zrk({"extract", pack(), "-o", out(), "-n", "data/a.ini"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0 of 1 entry written to " + out() + "; 1 existing file kept\n");

  // The order matters. The first unpack overwrites the altered a.ini, so the second, without
  // --overwrite, meets only files with the pack's own content. Then q.txt is added, renamed to
  // r.txt and removed, each command needing what the one before it did.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"unpack", "-q", "--overwrite", pack(), "-o", out()},
        std::vector<std::string>{"-q", "unpack", pack(), "-o", out()},
        std::vector<std::string>{"verify", "--quiet", pack()},
        std::vector<std::string>{"add", "-q", pack(), "..\\q.txt", "-"},
        std::vector<std::string>{"mv", "-q", pack(), "..\\q.txt", "..\\r.txt"},
        std::vector<std::string>{"rm", "-q", pack(), "..\\r.txt"},
        std::vector<std::string>{"compact", "-q", pack()}}) {
    // "x" becomes the content of q.txt, which add reads from standard input.
    r = Zrk(args, "x");
    EXPECT_EQ(r.code, 0) << args[0] << r.err;
    EXPECT_EQ(r.out + r.err, "") << args[0];
  }
  EXPECT_EQ(test::ReadFile(dir_ / "out/data/a.ini"), ToBytes("a=1\r\n"))
      << "with --overwrite it is replaced";
}

TEST_F(Conventions, OnATerminalTheBarEndsItsLineBeforeTheSummary) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    ZRK_SKIP_WITHOUT("script", "no script(1)");
  // script(1) runs the command on a terminal, where the bar is drawn.
  const std::string command = std::string(ZRK_BIN) + " unpack '" + pack() + "' -o '" + out() + "'";
  // The command is handed over as $0, so the shell passes it to script as one argument with its
  // quotes untouched. For script, -c names the command to run, -e returns that command's exit
  // status, which the check below needs, and -q leaves out its own start and end messages. The
  // record of the session goes to /dev/null.
  const auto r = RunProgram({"/bin/sh", "-c", "exec script -qec \"$0\" /dev/null", command});
  ASSERT_EQ(r.code, 0) << r.out;
  const size_t summary = r.out.find("3 of 3 entries written");
  ASSERT_NE(summary, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unpacking ["), std::string::npos) << r.out;
  // Guards the index below: at position 0 there would be no character before the summary.
  ASSERT_GT(summary, 0u);
  EXPECT_EQ(r.out[summary - 1], '\n') << r.out;
}

// The JSON test below is worth only as much as its checker, so the checker is tried first on texts
// whose answer is known.
TEST(JsonCheckerTest, TellsOneDocumentFromBrokenOrSeveral) {
  for (const char* good : {"[]\n", "{}", "[\n{\"a\":1,\"b\":[true,false,null]}\n]\n",
                           "{\"s\":\"x\\\"\\u00e9\\n\",\"n\":-1.5e3}"})
    EXPECT_TRUE(JsonChecker::IsOneDocument(good)) << good;
  // In order: no value, an open array, a comma with no value after it, a key without a value, two
  // documents, a raw tab, an unknown escape, a letter after a number, a key without quotes, and a
  // second value.
  for (const char* bad : {"", "[", "[1,]", "{\"a\"}", "{\"a\":1}{}", "[\"\t\"]", "[\"\\x\"]",
                          "[01x]", "{a:1}", "[1] 2"})
    EXPECT_FALSE(JsonChecker::IsOneDocument(bad)) << bad;
}

// --json gives one JSON document with the facts the text gives, for every command that takes
// it, whether the answer is good news or not.
TEST_F(Conventions, JsonIsOneDocumentWithTheFactsOfTheText) {
  const std::string p = pack();
  const std::string damaged = (dir_ / "damaged.zrk").string();
  // Its body would start at 5000 in a file whose directory of two records ends at 54 + 2 * 304 =
  // 662, so verify reports it as running past the end, while list and info can still read the
  // directory.
  test::RawRecord past{"..\\past.bin", 5000, 10, 10, {}, {}};
  // Quotes in the name, so the output is valid JSON only if they are escaped. The entry is empty,
  // and its offset of 0 does not count: info still gives 5000 as the lowest body offset.
  test::RawRecord fine{"..\\a \"quoted\" name", 0, 0, 0, {}, {}};
  test::WriteFile(damaged, test::LayOutPack(2, {past, fine}));
  const struct {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> facts;  // pieces the document holds
  } cases[] = {
      {{"list", "--json", p}, 0, {"\"name\":\"..\\\\data\\\\a.ini\"", "\"index\":3"}},
      {{"info", "--json", p},
       0,
       {"\"entries\":3", "\"unreferencedBytes\":0", "\"writable\":true", "\"fileSize\":"}},
      {{"info", "--json", damaged}, 0, {"\"entries\":2", "\"lowestBodyOffset\":5000"}},
      {{"list", "--json", damaged}, 0, {"\"name\":\"..\\\\a \\\"quoted\\\" name\""}},
      {{"find", "--json", p, "data"},
       0,
       {"\"index\":1", "\"index\":2", "\"name\":\"..\\\\data\\\\ui\\\\Logo.PNG\"",
        "\"storedSize\":"}},
      {{"find", "--json", p, "nothing"}, 1, {"[]"}},
      {{"verify", "--json", p}, 0, {"\"entries\":3", "\"problems\":[]", "\"ok\":true"}},
      {{"verify", "--json", "-q", damaged},
       1,
       {"\"index\":1", "\"name\":\"..\\\\past.bin\"", "runs past the end", "\"ok\":false"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << line << r.err;
    // Only stdout is parsed. It must be a whole document even when the status is 1: an empty array
    // where nothing was found, and the full report of a damaged pack in spite of -q.
    EXPECT_TRUE(JsonChecker::IsOneDocument(r.out)) << line << "\n" << r.out;
    for (const std::string& fact : c.facts)
      EXPECT_NE(r.out.find(fact), std::string::npos) << line << " lacks " << fact << ":\n" << r.out;
  }
  // find --json lists exactly the entries that find lists.
  const std::string names = Zrk({"find", p, "a"}).out;
  const std::string json = Zrk({"find", "--json", p, "a"}).out;
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 2) << names;
  size_t objects = 0;
  // Counts the objects by their index key; ++at steps past the one just found, or the search would
  // stay on it.
  for (size_t at = 0; (at = json.find("\"index\":", at)) != std::string::npos; ++at) ++objects;
  EXPECT_EQ(objects, 2u) << json;
}

// Without -o, extract and unpack write into the current folder, as unzip and tar do.
TEST_F(Conventions, ExtractAndUnpackWithoutOutputWriteHere) {
  const auto here = dir_ / "here";
  fs::create_directories(here);
  // Runs zrk in `here` without changing the folder of the test process: the shell takes `here` as
  // $0, changes into it, and exec then replaces the shell with the program and arguments in $@.
  const auto inHere = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", here.string(), ZRK_BIN});
    return RunProgram(args);
  };
  auto r = inHere({"extract", pack(), "data/a.ini"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1 of 1 entry written to .\n");
  EXPECT_EQ(test::ReadFile(here / "data/a.ini"), ToBytes("a=1\r\n"));
  r = inHere({"unpack", pack()});
  ASSERT_EQ(r.code, 0) << r.err;
  // a.ini is still there from the extract above. The same content is no conflict, so unpack
  // succeeds without -n or --overwrite and counts that file apart.
  EXPECT_EQ(r.out, "2 of 3 entries written to .; 1 already there with the same content\n");
  EXPECT_TRUE(fs::exists(here / "data/ui/Logo.PNG"));
  EXPECT_TRUE(fs::exists(here / "数据/图.txt"));
}

TEST_F(Conventions, CreateEndsWithASummaryLineThatQuietSilences) {
  fs::create_directories(dir_ / "src/sub");
  test::WriteFile(dir_ / "src/a.txt", "a");
  test::WriteFile(dir_ / "src/sub/b.txt", "bb");
  const std::string made = (dir_ / "made.zrk").string();
  auto r = Zrk({"create", made, (dir_ / "src").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The size in the summary is checked against the finished file, so no fixed number has to follow
  // changes in how well the bodies pack.
  EXPECT_EQ(r.out, "2 entries written to " + made + " (" + std::to_string(fs::file_size(made)) +
                       " bytes)\n");
  // --force, because the pack from the first run is still there.
  r = Zrk({"create", "-q", "--force", made, (dir_ / "src").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

// What the shell completions call: entry paths in the form unpack writes them, one folder
// level at a time, each once.
TEST_F(Conventions, CompletionOffersEntryPathsOneFolderAtATime) {
  // Only the names matter here, so the bodies are empty. The sixth entry would lie outside the
  // folder unpacked into; it must not be offered, neither at the top level nor after ../.
  test::WritePackFile(pack(), {{"..\\data\\a.ini", {}},
                               {"..\\data\\ui\\Logo.PNG", {}},
                               {"..\\data\\ui\\b.png", {}},
                               {"..\\data\\uix.txt", {}},
                               {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", {}},
                               {"..\\..\\evil.txt", {}},
                               {"..\\top.txt", {}}});
  // The prefix is matched as text within its last part, so data/ui gives both the folder data/ui/
  // and the file data/uix.txt. Folders end in a slash, stand once however many entries they hold,
  // and come in table order with the files. With data/ui/ the contents of the folder are offered
  // instead.
  const struct {
    std::string prefix;
    std::string offered;
  } cases[] = {
      {"", "data/\n数据/\ntop.txt\n"},
      {"d", "data/\n"},
      {"data/", "data/a.ini\ndata/ui/\ndata/uix.txt\n"},
      {"data/ui", "data/ui/\ndata/uix.txt\n"},
      {"data/ui/", "data/ui/Logo.PNG\ndata/ui/b.png\n"},
      {"数据/", "数据/图.txt\n"},
      {"data/ui/Logo.PNG", "data/ui/Logo.PNG\n"},
      {"nothing/", ""},
      {"../", ""},
  };
  for (const auto& c : cases) {
    const auto r = Zrk({"__complete", pack(), c.prefix});
    // Nothing to offer is no failure, unlike for find, so the status stays 0.
    EXPECT_EQ(r.code, 0) << c.prefix;
    EXPECT_EQ(r.out, c.offered) << "after '" << c.prefix << "'";
    EXPECT_EQ(r.err, "");
  }
  // Not a pack: nothing offered, and nothing said that would land on the command line.
  const auto r = Zrk({"__complete", (dir_ / "missing.zrk").string(), ""});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(Zrk({"help"}).out.find("__complete"), std::string::npos) << "kept out of the help";
}

TEST_F(Conventions, CountsReadRight) {
  // A pack of one entry, since the singular is what a fixed plural would get wrong.
  test::WritePackFile(pack(), {{"..\\one.txt", ToBytes("1")}});
  EXPECT_EQ(Zrk({"verify", pack()}).out, "ok: 1 entry\n");
  EXPECT_EQ(Zrk({"unpack", pack(), "-o", out()}).out, "1 of 1 entry written to " + out() + "\n");
  const auto r = Zrk({"patch", pack(), "-o", (dir_ / "x.patch2").string(), "one.txt"});
  // Only the middle of the line is checked; the path before it and the size after it are left
  // open.
  EXPECT_NE(r.out.find(": 1 entry, "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zrk
