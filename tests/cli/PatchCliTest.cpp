// zrk patch and zrk patch-list, run as a user runs them.
#include <gtest/gtest.h>

#include <sstream>

#include "core/pack/PayloadCodec.h"
#include "core/patch/PatchCipher.h"
#include "core/patch/PatchFile.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::RunProgram;
using test::TempDir;
using test::ToBytes;

// Each test gets its own temporary folder with a freshly written three-entry pack. entries_ keeps
// the names and contents that went in, so a test can compare a patch with the source data instead
// of reading the pack back.
class PatchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third name is held in GBK bytes, while the tests type it and expect it listed as UTF-8,
    // so the conversion is exercised both ways.
    entries_ = {{"..\\data\\a.ini", ToBytes("a=1\r\n")},
                {"..\\data\\ui\\Logo.PNG", Bytes(3000, 7)},
                {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", ToBytes("gbk text")}};
    test::WritePackFile(pack(), entries_, 50);
  }
  test::RunResult Zrk(std::vector<std::string> args) {
    args.insert(args.begin(), ZRK_BIN);
    return RunProgram(args);
  }
  std::string pack() const { return (dir_ / "Data.zrk").string(); }
  std::string out() const { return (dir_ / "update.patch2").string(); }

  TempDir dir_;
  std::vector<std::pair<std::string, Bytes>> entries_;
};

struct Listed {
  std::string name;
  int offset, stored, unpacked;
};

// Splits each line at the first tab, so a name may contain spaces, then reads the three numbers
// after it.
std::vector<Listed> ParseListing(const std::string& text) {
  std::vector<Listed> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Listed row;
    std::istringstream fields(line);
    std::getline(fields, row.name, '\t');
    fields >> row.offset >> row.stored >> row.unpacked;
    rows.push_back(row);
  }
  return rows;
}

// Bodies lie back to back in the order the names were given, and a name given twice gets two rows
// and two bodies.
TEST_F(PatchCli, PatchThenListRoundTripsAndBodiesUnpack) {
  auto r = Zrk({"patch", pack(), "-o", out(), "..\\数据\\图.txt", "..\\data\\ui\\Logo.PNG",
                "..\\data\\a.ini", "..\\数据\\图.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("4 entries"), std::string::npos) << r.out;

  r = Zrk({"patch-list", out()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = ParseListing(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  // Indexes into entries_ for the names as typed above: third, second, first, then third again.
  const size_t order[] = {2, 1, 0, 2};
  const Bytes file = test::ReadFile(out());
  int offset = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].offset, offset);
    const auto& [name, content] = entries_[order[i]];
    const auto stored = MakeStoredBody(content);
    EXPECT_EQ(rows[i].stored, int(stored->stored.size()));
    EXPECT_EQ(rows[i].unpacked, int(content.size()));
    // Listed offsets count from the end of the 120-byte header, so the first body, at offset 0,
    // starts at file byte 120.
    const ByteView body = ByteView(file).subspan(120 + size_t(offset), size_t(rows[i].stored));
    EXPECT_EQ(UnpackStoredBody(body, rows[i].unpacked), content);
    offset += rows[i].stored;
  }
  EXPECT_EQ(rows[0].name, "..\\数据\\图.txt");
  EXPECT_EQ(rows[1].name, "..\\data\\ui\\Logo.PNG");
  // The last four header bytes hold the length of the whole body block; after the loop, offset is
  // the sum of all stored sizes and must equal it.
  EXPECT_EQ(ReadLE32(file.data() + 116), offset);
}

// With no entries there are no bodies and no index text, which leaves just the 120-byte header.
TEST_F(PatchCli, NoNamesWriteTheEmptyPatch) {
  auto r = Zrk({"patch", pack(), "-o", out()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::ReadFile(out()).size(), 120u);
  r = Zrk({"patch-list", out()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(PatchCli, KeyFileReplacesTheBuiltInKey) {
  const std::string keyFile = (dir_ / "key.txt").string();
  test::WriteFile(keyFile, "a key of our own\r\n");
  auto r = Zrk({"patch", pack(), "-o", out(), "--key-file", keyFile, "..\\data\\a.ini"});
  ASSERT_EQ(r.code, 0) << r.err;

  // The line ending is not part of the key.
  const Bytes file = test::ReadFile(out());
  EXPECT_TRUE(ReadPatch(file, "a key of our own").ok());

  r = Zrk({"patch-list", "--key-file", keyFile, out()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\t')), "..\\data\\a.ini");
  r = Zrk({"patch-list", out()});
  EXPECT_EQ(r.code, 1) << "the built-in key cannot read it";
  EXPECT_NE(r.err.find("is the key right"), std::string::npos) << r.err;

  // Once the line ending is dropped nothing remains, and an empty key is refused instead of
  // falling back to the built-in one.
  test::WriteFile(keyFile, "\n");
  r = Zrk({"patch-list", "--key-file", keyFile, out()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("key is empty"), std::string::npos) << r.err;
  r = Zrk({"patch-list", "--key-file", (dir_ / "missing").string(), out()});
  EXPECT_EQ(r.code, 1);
}

// The list mixes successes with failures, so error text is searched too: patch-list is given a
// pack, and the second patch meets an existing output without --force.
TEST_F(PatchCli, KeyNeverAppearsInOutput) {
  const std::string key = DefaultPatchIndexKey();
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"patch", pack(), "-o", out(), "..\\data\\a.ini"},
                                             {"patch-list", out()},
                                             {"patch-list", pack()},
                                             {"patch", pack(), "-o", out(), "..\\data\\a.ini"}}) {
    const auto r = Zrk(args);
    EXPECT_EQ(r.out.find(key), std::string::npos);
    EXPECT_EQ(r.err.find(key), std::string::npos);
  }
}

// Exit code 2 marks a command line that lacks a required option; the refusals met while running
// give 1.
TEST_F(PatchCli, RefusalsLeaveNoFile) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"patch", pack(), "-o", out(), "..\\data\\nope.ini"}, 1, "no entry"},
      {{"patch", (dir_ / "missing.zrk").string(), "-o", out()}, 1, "cannot open"},
      {{"patch", pack(), "-o", (dir_ / "no" / "p.patch2").string()}, 1, "cannot create"},
      {{"patch", pack(), "-o", pack(), "--force"}, 1, "open pack"},
      {{"patch", pack()}, 2, "--output"},
  };
  // One case names the pack itself as the output, with --force; comparing the bytes afterwards
  // shows the pack was not overwritten.
  const Bytes packBytes = test::ReadFile(pack());
  for (const auto& c : cases) {
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out()));
  }
  EXPECT_EQ(test::ReadFile(pack()), packBytes);

  // This has to follow the loop, which expects that no output file exists yet.
  test::WriteFile(out(), "keep me");
  auto r = Zrk({"patch", pack(), "-o", out()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos);
  EXPECT_EQ(test::ToText(test::ReadFile(out())), "keep me");
  r = Zrk({"patch", pack(), "-o", out(), "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::ReadFile(out()).size(), 120u);
}

TEST_F(PatchCli, ListRefusesWhatIsNoPatch) {
  auto r = Zrk({"patch-list", pack()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not a patch file"), std::string::npos) << r.err;

  ASSERT_EQ(Zrk({"patch", pack(), "-o", out(), "..\\data\\ui\\Logo.PNG"}).code, 0);
  Bytes file = test::ReadFile(out());
  // A body block one byte short, with the index still right after it.
  const int32_t block = ReadLE32(file.data() + 116);
  // With a block of N bytes, the header now says N - 1 and the last body byte, at 120 + N - 1, is
  // cut out. The index therefore starts where the header says, but its first line still claims N
  // bytes, so the error must come from checking that line against the block.
  WriteLE32(file.data() + 116, block - 1);
  file.erase(file.begin() + 120 + block - 1);
  test::WriteFile(out(), file);
  r = Zrk({"patch-list", out()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("index line 1"), std::string::npos) << r.err;

  // Files far larger than memory, as the patch or as the key: refused, not read in whole.
  ASSERT_EQ(Zrk({"patch", pack(), "-o", out(), "--force"}).code, 0);
  // Growing the file adds zero bytes without writing 64 GiB of data. The 64 is widened before the
  // shift because the result, 2 to the power 36, does not fit in 32 bits.
  std::filesystem::resize_file(out(), uint64_t(64) << 30);
  r = Zrk({"patch-list", out()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("entries can need"), std::string::npos) << r.err;
  const auto key = dir_ / "key.txt";
  test::WriteFile(key, "k");
  std::filesystem::resize_file(key, uint64_t(64) << 30);
  r = Zrk({"patch-list", "--key-file", key.string(), out()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("too large for a key file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zrk
