// Kills `zrk add` and `zrk replace` at random moments and checks that the pack is always
// readable, with every entry holding either its old or its new content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;

Bytes Noise(std::mt19937& rng, size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(rng() % 16 + (i % 64 == 0 ? rng() % 200 : 0));
  return b;
}

pid_t Spawn(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

TEST(CrashConsistency, KilledWritesLeaveAReadablePack) {
  const unsigned seed = 20261215;  // change to replay another sequence
  std::mt19937 rng(seed);
  TempDir dir;
  // Bodies start right after the directory, so every add must first move one out of the way.
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 12; ++i)
    entries.emplace_back("..\\data\\e" + std::to_string(i) + ".bin", Noise(rng, 20000 + i * 1000));
  const Bytes base = test::MakePack(entries);
  const Bytes newContent = Noise(rng, 3 << 20);
  test::WriteFile(dir / "new.bin", newContent);
  const std::string pack = (dir / "Data.zrk").string();

  const auto command = [&](bool add, size_t target) -> std::vector<std::string> {
    if (add) return {ZRK_BIN, "add", pack, "..\\data\\added.bin", (dir / "new.bin").string()};
    return {ZRK_BIN, "replace", pack, entries[target].first, (dir / "new.bin").string()};
  };

  // How long an undisturbed run takes, so that kills land all over it.
  test::WriteFile(pack, base);
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(Spawn(command(true, 0)), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto full =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  constexpr int KILLS = 60;
  int killedMidway = 0;
  for (int round = 0; round < KILLS; ++round) {
    const bool add = rng() % 2 == 0;
    const size_t target = rng() % entries.size();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) +
                 (add ? " add" : " replace " + entries[target].first));
    test::WriteFile(pack, base);
    const pid_t pid = Spawn(command(add, target));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (full.count() * 12 / 10 + 1)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedMidway;

    const auto verify = test::RunProgram({ZRK_BIN, "verify", pack});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    auto reread = Pack::Open(pack, OpenMode::ReadOnly);
    ASSERT_TRUE(reread.ok()) << reread.error();
    const EntryTable& t = (*reread)->Entries();
    ASSERT_TRUE(t.Size() == entries.size() || (add && t.Size() == entries.size() + 1)) << t.Size();
    for (size_t i = 1; i <= entries.size(); ++i) {
      const Bytes got = test::ContentOf(*(*reread), i);
      const bool changed = !add && i == target + 1 && got == newContent;
      EXPECT_TRUE(got == entries[i - 1].second || changed) << "entry " << i;
    }
    if (t.Size() > entries.size()) EXPECT_EQ(test::ContentOf(*(*reread), t.Size()), newContent);
  }
  std::printf("%d runs, %d killed before they finished\n", KILLS, killedMidway);
}

}  // namespace
}  // namespace zrk
