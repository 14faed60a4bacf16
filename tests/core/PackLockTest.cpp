// Two opens of one pack stand for two programs: each has its own open file, so their locks
// meet as another program's would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/pack/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

class PackLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = PackLockWait();
    SetPackLockWait(150ms);
    // The first body lies right behind the directory, so an add must move it.
    test::WritePackFile(
        path_, {{"..\\a.txt", test::ToBytes("alpha")}, {"..\\b.txt", test::ToBytes("bravo")}});
  }
  void TearDown() override { SetPackLockWait(saved_); }

  std::unique_ptr<Pack> Open(OpenMode mode = OpenMode::ReadWrite) {
    auto pack = Pack::Open(path_.string(), mode);
    EXPECT_TRUE(pack.ok()) << pack.error();
    return pack ? std::move(*pack) : nullptr;
  }

  TempDir dir_;
  std::filesystem::path path_ = dir_ / "Data.zrk";
  std::chrono::milliseconds saved_{};
};

// What a write of the window's pack meets when another program got there first.
struct StaleCase {
  const char* what;
  std::function<void(const std::filesystem::path&)> other;
};

TEST_F(PackLockTest, WritesFromATableThatAnotherProgramMadeStaleAreRefused) {
  const StaleCase cases[] = {
      {"another program added an entry",
       [](const std::filesystem::path& p) {
         auto other = Pack::Open(p.string());
         ASSERT_TRUE(other.ok());
         ASSERT_TRUE((*other)->AppendEntry("..\\cli\\one", test::ToBytes("one")).ok());
       }},
      {"another program replaced an entry",
       [](const std::filesystem::path& p) {
         auto other = Pack::Open(p.string());
         ASSERT_TRUE(other.ok());
         ASSERT_TRUE((*other)->RewriteEntryBody(2, test::ToBytes("changed")).ok());
       }},
      {"the file was replaced by a new one",
       [](const std::filesystem::path& p) {
         test::WritePackFile(p.string() + ".new", {{"..\\a.txt", test::ToBytes("alpha")},
                                                   {"..\\b.txt", test::ToBytes("bravo")}});
         std::filesystem::rename(p.string() + ".new", p);
       }},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::WritePackFile(
        path_, {{"..\\a.txt", test::ToBytes("alpha")}, {"..\\b.txt", test::ToBytes("bravo")}});
    auto window = Open();
    ASSERT_TRUE(window);
    c.other(path_);
    const Bytes after = test::ReadFile(path_);

    Status replace = window->RewriteEntryBody(1, test::ToBytes("mine"));
    EXPECT_EQ(replace.kind(), ErrorKind::Changed) << replace.error();
    auto add = window->AppendEntry("..\\gui\\two", test::ToBytes("two"));
    ASSERT_FALSE(add.ok());
    EXPECT_EQ(add.kind(), ErrorKind::Changed) << add.error();
    EXPECT_EQ(window->CheckUnchanged().kind(), ErrorKind::Changed);
    EXPECT_EQ(window->LockBodiesForReading().kind(), ErrorKind::Changed);
    EXPECT_EQ(test::ReadFile(path_), after) << "a refused write changed the file";
    EXPECT_EQ(window->Entries().Size(), 2u);
  }
}

TEST_F(PackLockTest, OwnWritesDoNotMakeTheTableStale) {
  auto pack = Open();
  ASSERT_TRUE(pack);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(pack->RewriteEntryBody(1, test::ToBytes("v" + std::to_string(round))).ok());
    auto added = pack->AppendEntry("..\\n" + std::to_string(round), test::ToBytes("n"));
    ASSERT_TRUE(added.ok()) << added.error();
  }
  EXPECT_TRUE(pack->CheckUnchanged().ok());
  test::ExpectTableMatchesFile(pack->Entries(), path_);
}

TEST_F(PackLockTest, AnOpenWaitingForALockEndsWhenItsCallerGivesUp) {
  auto holder = Open(OpenMode::Exclusive);
  ASSERT_TRUE(holder);
  SetPackLockWait(std::chrono::minutes(1));
  int looks = 0;
  auto waiting = Pack::Open(path_.string(), OpenMode::ReadWrite, [&](size_t done, size_t total) {
    EXPECT_EQ(done + total, 0u) << "no record is read while the lock is held";
    return ++looks < 3;  // the caller gives up at its third look
  });
  ASSERT_FALSE(waiting.ok());
  EXPECT_EQ(waiting.kind(), ErrorKind::Cancelled) << waiting.error();
  EXPECT_EQ(looks, 3);
  // Nothing was left locked: once the holder is done, a writer gets the lock without waiting.
  holder.reset();
  SetPackLockWait(0ms);
  EXPECT_TRUE(Open(OpenMode::Exclusive));
}

TEST_F(PackLockTest, AHeldWriteLockMakesOtherWritersAndReadersWaitThenGiveUp) {
  auto holder = Open(OpenMode::Exclusive);
  ASSERT_TRUE(holder);
  // Opening reads the directory under a shared lock, so it waits for the holder too.
  auto blocked = Pack::Open(path_.string());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.kind(), ErrorKind::Busy) << blocked.error();
  holder.reset();
  auto writer = Open();
  ASSERT_TRUE(writer);
  holder = Open(OpenMode::Exclusive);
  ASSERT_TRUE(holder);
  const Bytes before = test::ReadFile(path_);
  const auto t0 = std::chrono::steady_clock::now();
  Status s = writer->RewriteEntryBody(1, test::ToBytes("late"));
  EXPECT_EQ(s.kind(), ErrorKind::Busy) << s.error();
  EXPECT_NE(s.error().find("another program"), std::string::npos) << s.error();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
  EXPECT_EQ(test::ReadFile(path_), before);

  // Once the holder is done, the waiting side sees what it wrote as another program's change.
  ASSERT_TRUE(holder->RewriteEntryBody(2, test::ToBytes("held")).ok());
  holder.reset();
  EXPECT_EQ(writer->RewriteEntryBody(1, test::ToBytes("late")).kind(), ErrorKind::Changed);
}

TEST_F(PackLockTest, BodyReadersHoldOffOnlyWritesThatOverwriteOldBytes) {
  auto reader = Open(OpenMode::ReadBodies);
  ASSERT_TRUE(reader);
  auto writer = Open();
  ASSERT_TRUE(writer);
  // A replace only appends: the reader's bodies stay where they are.
  ASSERT_TRUE(writer->RewriteEntryBody(1, test::ToBytes("appended")).ok());
  EXPECT_EQ(test::ContentOf(*reader, 1), test::ToBytes("alpha"));
  // An add puts its record where a body was: it waits for the reader, then gives up.
  const Bytes before = test::ReadFile(path_);
  auto add = writer->AppendEntry("..\\c.txt", test::ToBytes("charlie"));
  ASSERT_FALSE(add.ok());
  EXPECT_EQ(add.kind(), ErrorKind::Busy) << add.error();
  EXPECT_EQ(test::ReadFile(path_), before);
  test::ExpectTableMatchesFile(writer->Entries(), path_);
  reader.reset();
  add = writer->AppendEntry("..\\c.txt", test::ToBytes("charlie"));
  ASSERT_TRUE(add.ok()) << add.error();

  // The viewer's way: a lock for one job, taken on a table that is still current.
  auto lock = writer->LockBodiesForReading();
  ASSERT_TRUE(lock.ok()) << lock.error();
  auto other = Open();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->AppendEntry("..\\d.txt", test::ToBytes("delta")).kind(), ErrorKind::Busy);
  { auto done = std::move(*lock); }
  EXPECT_TRUE(other->AppendEntry("..\\d.txt", test::ToBytes("delta")).ok());
}

}  // namespace
}  // namespace zrk
