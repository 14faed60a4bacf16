// Two `zrk` processes change one pack at the same moment: the lock puts them one after the
// other, so neither loses the other's change.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "core/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;

Bytes Noise(std::mt19937& rng, size_t size) {
  Bytes b(size);
  for (auto& x : b) x = uint8_t(rng() % 7 == 0 ? rng() : rng() % 4);
  return b;
}

struct Op {
  bool add = false;
  std::string name;  // the new entry's, or the replaced one's
  Bytes content;
  std::string file;
};

TEST(ConcurrentWriters, TwoWritersAtOnceKeepEveryChange) {
  const unsigned seed = 20261216;
  std::mt19937 rng(seed);
  TempDir dir;
  // The first body lies right behind the directory, so every add must move a body first.
  std::vector<std::pair<std::string, Bytes>> base;
  for (int i = 0; i < 6; ++i)
    base.emplace_back("..\\data\\e" + std::to_string(i) + ".bin", Noise(rng, 40000 + i * 5000));
  const std::string pack = (dir / "Data.zrk").string();
  test::WritePackFile(pack, base);

  std::map<std::string, Bytes> expected(base.begin(), base.end());
  int serial = 0;
  constexpr int ROUNDS = 24;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    Op ops[2];
    for (Op& op : ops) {
      op.add = rng() % 2 == 0;
      // Two replaces may pick the same entry: then either content may win, but it must be one.
      op.name = op.add ? "..\\new\\n" + std::to_string(serial++) + ".bin"
                       : base[rng() % base.size()].first;
      op.content = Noise(rng, 200000 + rng() % 300000);
      op.file = (dir / ("in" + std::to_string(&op - ops))).string();
      test::WriteFile(op.file, op.content);
    }
    test::RunResult results[2];
    std::thread second([&] {
      results[1] = test::RunProgram(
          {ZRK_BIN, ops[1].add ? "add" : "replace", pack, ops[1].name, ops[1].file});
    });
    results[0] =
        test::RunProgram({ZRK_BIN, ops[0].add ? "add" : "replace", pack, ops[0].name, ops[0].file});
    second.join();

    const bool sameTarget = !ops[0].add && !ops[1].add && ops[0].name == ops[1].name;
    for (int k = 0; k < 2; ++k) {
      // With the default wait of several seconds, neither should have to give up here.
      EXPECT_EQ(results[k].code, 0) << results[k].err;
      if (results[k].code == 0 && !sameTarget) expected[ops[k].name] = ops[k].content;
    }

    auto reread = Pack::Open(pack, OpenMode::ReadOnly);
    ASSERT_TRUE(reread.ok()) << reread.error();
    const EntryTable& t = (*reread)->Entries();
    ASSERT_EQ(t.Size(), expected.size());
    for (const auto& [name, content] : expected) {
      const size_t index = t.Find(name);
      ASSERT_NE(index, 0u) << name << " is missing";
      if (sameTarget && name == ops[0].name) {
        const Bytes got = test::ContentOf(**reread, index);
        EXPECT_TRUE(got == ops[0].content || got == ops[1].content) << name;
        expected[name] = got;
      } else {
        EXPECT_EQ(test::ContentOf(**reread, index), content) << name;
      }
    }
  }
  const auto verify = test::RunProgram({ZRK_BIN, "verify", pack});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
}

// A writer that cannot get the lock in time says so and changes nothing.
TEST(ConcurrentWriters, AWriterThatGivesUpChangesNothing) {
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string();
  test::WritePackFile(pack, {{"..\\a.txt", test::ToBytes("alpha")}});
  test::WriteFile(dir / "in", std::string_view("new"));
  auto holder = Pack::Open(pack, OpenMode::Exclusive);
  ASSERT_TRUE(holder.ok());
  const Bytes before = test::ReadFile(pack);
  for (const char* command : {"add", "replace"}) {
    SCOPED_TRACE(command);
    const std::string name = command == std::string("add") ? "..\\b.txt" : "..\\a.txt";
    const auto r = test::RunProgram(
        {"/usr/bin/env", "ZRK_LOCK_WAIT=0.2", ZRK_BIN, command, pack, name, (dir / "in").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("another program is changing"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFile(pack), before);
  }
}

}  // namespace
}  // namespace zrk
