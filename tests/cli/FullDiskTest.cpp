// Writes that run out of space fail with a clear error and leave the pack as it was.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "core/pack/Pack.h"
#include "support/Fixtures.h"
#include "support/Needs.h"
#include "support/SmallDisk.h"

namespace zrk {
namespace {

Bytes Incompressible(size_t size) {
  std::mt19937 rng(5);
  Bytes b(size);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
    entries_ = {{"..\\data\\a.ini", test::ToBytes("a=1")},
                {"..\\data\\b.bin", Incompressible(200 * 1024)}};
    test::WritePackFile(pack(), entries_);
    // The big file lies outside the small disk; only the pack's growth needs room there.
    test::WriteFile(tmp_ / "big.bin", Incompressible(900 * 1024));
  }
  std::string pack() const { return (disk_ / "Data.zrk").string(); }
  test::RunResult Zrk(std::vector<std::string> args) {
    args.insert(args.begin(), ZRK_BIN);
    return test::RunProgram(args);
  }
  // Same entries with the same contents; a body may have moved out of the way of the
  // directory, which is a consistent change of its own.
  void ExpectSameEntries() {
    EXPECT_EQ(Zrk({"verify", pack()}).code, 0);
    auto reread = Pack::Open(pack(), OpenMode::ReadOnly);
    ASSERT_TRUE(reread.ok());
    ASSERT_EQ((*reread)->Entries().Size(), entries_.size());
    for (size_t i = 1; i <= entries_.size(); ++i)
      EXPECT_EQ(test::ContentOf(*(*reread), i), entries_[i - 1].second);
  }

  test::SmallDisk disk_{512};
  test::TempDir tmp_;
  std::vector<std::pair<std::string, Bytes>> entries_;
};

TEST_F(FullDisk, AddAndReplaceFailCleanly) {
  const std::string big = (tmp_ / "big.bin").string();
  auto r = Zrk({"add", pack(), "..\\data\\new.bin", big});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
  ExpectSameEntries();

  const Bytes before = test::ReadFile(pack());
  r = Zrk({"replace", pack(), "..\\data\\a.ini", big});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadFile(pack()), before) << "a failed replace leaves no tail behind";
  ExpectSameEntries();
}

TEST_F(FullDisk, WriterKeepsTheTableEqualToTheFile) {
  auto pack = Pack::Open(this->pack());
  ASSERT_TRUE(pack.ok());
  EXPECT_FALSE((*pack)->RewriteEntryBody(1, Incompressible(900 * 1024)).ok());
  EXPECT_FALSE((*pack)->AppendEntry("..\\x", Incompressible(900 * 1024)).ok());
  test::ExpectTableMatchesFile((*pack)->Entries(), this->pack());
  // Once there is room again the same pack takes writes.
  ASSERT_TRUE((*pack)->RewriteEntryBody(1, test::ToBytes("a=2")).ok());
  test::ExpectTableMatchesFile((*pack)->Entries(), this->pack());
}

TEST_F(FullDisk, CreateLeavesNoHalfFile) {
  std::filesystem::create_directories(tmp_ / "src");
  test::WriteFile(tmp_ / "src/big.bin", Incompressible(900 * 1024));
  const auto r = Zrk({"create", (disk_ / "new.zrk").string(), (tmp_ / "src").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
  for (const auto& f : std::filesystem::directory_iterator(disk_.path()))
    EXPECT_EQ(f.path().filename(), "Data.zrk") << "left behind: " << f.path();
}

// A full disk stops unpack and extract at the first file that does not fit, with one message
// for the whole run however many files are left, and whole files only.
TEST_F(FullDisk, UnpackAndExtractStopAtAFullDiskWithOneMessage) {
  // The pack lies outside the small disk; twelve bodies of 60 KiB do not fit beside the
  // fixture's pack on it.
  const std::string big = (tmp_ / "Big.zrk").string();
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 12; ++i)
    entries.push_back({"..\\data\\f" + std::to_string(i) + ".bin", Incompressible(60 * 1024)});
  test::WritePackFile(big, entries);
  const std::filesystem::path out = disk_ / "out";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"unpack", big, "-o", out.string()},
        std::vector<std::string>{"extract", big, "-o", out.string(), "data/*"}}) {
    SCOPED_TRACE(args[0]);
    std::filesystem::remove_all(out);
    const auto r = Zrk(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.err, m,
        std::regex("zrk: stopped, out of space: ([0-9]+) of 12 entries written to (.*); "
                   "([0-9]+) not written \\(cannot write .*: No space left on device\\)\n")))
        << r.err;
    EXPECT_EQ(m[2], out.string());
    const size_t written = std::stoul(m[1]);
    EXPECT_EQ(written + std::stoul(m[3]), 12u);
    EXPECT_GT(written, 0u);
    size_t files = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(out))
      if (!f.is_directory()) {
        ++files;
        EXPECT_EQ(test::ReadFile(f.path()), entries[0].second) << "whole: " << f.path();
      }
    EXPECT_EQ(files, written) << "no file left half-written or under a temporary name";
  }
  ExpectSameEntries();
}

TEST_F(FullDisk, UnpackToAReadOnlyDiskSaysWhy) {
  ASSERT_TRUE(disk_.MakeReadOnly());
  const auto r = Zrk({"unpack", pack(), "-o", (disk_ / "out").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(disk_ / "out"));
}

}  // namespace
}  // namespace zrk
