// Two `zrk` processes change one pack at the same moment: the lock puts them one after the
// other, so neither loses the other's change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "core/pack/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;

Bytes Noise(std::mt19937& rng, size_t size) {
  Bytes b(size);
  for (auto& x : b) x = uint8_t(rng() % 7 == 0 ? rng() : rng() % 4);
  return b;
}

// A zrk command line that waits up to a minute for another program's lock, where the default
// is a few seconds: these tests are about writers taking turns, and on a slow machine (or
// under a sanitizer) the one ahead may hold the lock for longer than the default.
std::vector<std::string> Patient(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/env", "ZRK_LOCK_WAIT=60", ZRK_BIN});
  return args;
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
          Patient({ops[1].add ? "add" : "replace", pack, ops[1].name, ops[1].file}));
    });
    results[0] =
        test::RunProgram(Patient({ops[0].add ? "add" : "replace", pack, ops[0].name, ops[0].file}));
    second.join();

    const bool sameTarget = !ops[0].add && !ops[1].add && ops[0].name == ops[1].name;
    for (int k = 0; k < 2; ++k) {
      // Each waits for the other's lock long enough that neither has to give up.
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
  std::filesystem::create_directories(dir / "src");
  test::WriteFile(dir / "src" / "c.txt", std::string_view("gamma"));
  const std::vector<std::string> commands[] = {
      {"add", pack, "..\\b.txt", (dir / "in").string()},
      {"replace", pack, "..\\a.txt", (dir / "in").string()},
      {"rm", pack, "..\\a.txt"},
      {"mv", pack, "..\\a.txt", "..\\b.txt"},
      {"compact", pack},
      {"create", "--force", pack, (dir / "src").string()},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> argv = {"/usr/bin/env", "ZRK_LOCK_WAIT=0.2", ZRK_BIN};
    argv.insert(argv.end(), command.begin(), command.end());
    const auto r = test::RunProgram(argv);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("another program is changing"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFile(pack), before);
  }
}

// Whether process `pid`, once it runs zrk, has the file `path` open. Before that it may still
// hold this process's own descriptors, inherited through fork.
bool HasOpen(pid_t pid, const std::filesystem::path& path) {
  struct stat want;
  if (::stat(path.c_str(), &want) != 0) return false;
  std::error_code ec;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (!std::filesystem::equivalent(proc + "/exe", ZRK_BIN, ec)) return false;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    struct stat st;
    if (::stat(fd.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)
      return true;
  }
  return false;
}

// A pack made anew over an old one waits for the old one's writer; when another program has
// put a different file under the name meanwhile, it changes nothing and says so.
TEST(ConcurrentWriters, CreateForceWaitsForTheLockAndKeepsAFileThatReplacedThePack) {
  TempDir dir;
  const auto pack = dir / "Data.zrk";
  test::WritePackFile(pack, {{"..\\a.txt", test::ToBytes("alpha")}});
  std::filesystem::create_directories(dir / "src");
  test::WriteFile(dir / "src" / "c.txt", std::string_view("gamma"));
  auto holder = Pack::Open(pack.string(), OpenMode::Exclusive);
  ASSERT_TRUE(holder.ok());

  const pid_t pid = test::StartProgram(
      Patient({"create", "--force", pack.string(), (dir / "src").string()}), dir / "err");
  // Once it has the pack open, it waits for the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!HasOpen(pid, pack) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(HasOpen(pid, pack)) << "create never opened the pack it replaces";

  // Another program puts a new pack in place, as a rename does, while create waits.
  test::WritePackFile(dir / "other.zrk", {{"..\\other.txt", test::ToBytes("other")}});
  std::filesystem::rename(dir / "other.zrk", pack);
  const Bytes other = test::ReadFile(pack);
  holder->reset();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const Bytes err = test::ReadFile(dir / "err");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << test::ToText(err);
  EXPECT_NE(test::ToText(err).find("another program replaced"), std::string::npos)
      << test::ToText(err);
  EXPECT_EQ(test::ReadFile(pack), other);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
      << "the pack, the source folder and the error text: no temporary file";
}

// Names of the entries of the pack at `path`, in table order.
std::vector<std::string> NamesIn(const std::string& path) {
  std::vector<std::string> names;
  auto pack = Pack::Open(path, OpenMode::ReadOnly);
  EXPECT_TRUE(pack.ok()) << pack.error();
  if (!pack.ok()) return names;
  for (size_t i = 1; i <= (*pack)->Entries().Size(); ++i)
    names.emplace_back((*pack)->Entries().Name(i));
  return names;
}

// Programs that put a whole new file in the pack's place (create --force, compact) run at the
// same moment as each other and as an add: whatever one reports done stays done, unless a
// later one replaced the whole pack on purpose.
TEST(ConcurrentWriters, ReplacingThePackRacesNoWriterOut) {
  const unsigned seed = 20261217;
  std::mt19937 rng(seed);
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string();
  std::vector<std::pair<std::string, Bytes>> base;
  for (int i = 0; i < 40; ++i)
    base.emplace_back("..\\data\\e" + std::to_string(i) + ".bin", Noise(rng, 60000));
  std::filesystem::create_directories(dir / "src");
  std::vector<std::string> created;
  for (int i = 0; i < 30; ++i) {
    test::WriteFile(dir / "src" / ("c" + std::to_string(i) + ".bin"), Noise(rng, 60000));
    created.push_back("..\\c" + std::to_string(i) + ".bin");
  }
  std::sort(created.begin(), created.end());
  const Bytes added = Noise(rng, 300000);
  test::WriteFile(dir / "in", added);
  const std::vector<std::string> createForce =
      Patient({"create", "--force", pack, (dir / "src").string()});
  const std::vector<std::string> compact = Patient({"compact", pack});
  const std::vector<std::string> add =
      Patient({"add", pack, "..\\added.bin", (dir / "in").string()});
  std::vector<std::string> oldNames;
  for (const auto& e : base) oldNames.push_back(e.first);

  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    test::WritePackFile(pack, base);
    {
      auto p = Pack::Open(pack);  // unused bytes, so that compact has work to do
      ASSERT_TRUE(p.ok());
      for (size_t i = 1; i <= base.size(); i += 2)
        ASSERT_TRUE((*p)->RewriteEntryBody(i, base[i - 1].second).ok());
    }
    const int pair = round % 3;  // create against add, compact against add, compact against create
    const auto& first = pair == 0 ? createForce : compact;
    const auto& second = pair == 2 ? createForce : add;
    test::RunResult results[2];
    std::thread other([&] { results[1] = test::RunProgram(second); });
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    results[0] = test::RunProgram(first);
    other.join();
    const test::RunResult& firstRun = results[0];
    const test::RunResult& secondRun = results[1];
    // A replaced pack is the one failure allowed, and it says so.
    if (secondRun.code != 0) {
      EXPECT_NE(secondRun.err.find("another program replaced"), std::string::npos) << secondRun.err;
    }

    std::vector<std::string> names = NamesIn(pack);
    const bool hasAdded = std::erase(names, std::string("..\\added.bin")) == 1;
    std::sort(names.begin(), names.end());
    std::vector<std::string> old = oldNames;
    std::sort(old.begin(), old.end());
    if (pair == 0) {
      // The add ran on the old pack before the new one took its place, or on the new one.
      EXPECT_EQ(firstRun.code, 0) << firstRun.err;
      EXPECT_EQ(secondRun.code, 0) << secondRun.err;
      EXPECT_EQ(names, created);
    } else if (pair == 1) {
      EXPECT_EQ(firstRun.code, 0) << firstRun.err;
      EXPECT_EQ(secondRun.code, 0) << secondRun.err;
      EXPECT_EQ(names, old);
      EXPECT_TRUE(hasAdded) << "an add reported done stays done";
    } else {
      EXPECT_EQ(firstRun.code, 0) << firstRun.err;
      EXPECT_FALSE(hasAdded);
      // A new pack reported done is the pack; one that lost the race changed nothing.
      EXPECT_EQ(names, secondRun.code == 0 ? created : old) << secondRun.err;
    }
    const auto verify = test::RunProgram({ZRK_BIN, "verify", "-q", pack});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  }
}

}  // namespace
}  // namespace zrk
