// Kills writers at random moments and checks that the pack is always readable, with every
// entry and the table holding either their old or their new state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "core/pack/Pack.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;

// Where a kill came, measured against the stretch of a writer's run that a test is about.
enum class Landed { Before, Inside, After };

// When to kill a writer so that kills keep landing inside the stretch under test, on a fast
// machine or a slow one: the delay starts at half an undisturbed run and moves after every
// kill, later when the kill came before the stretch and sooner when after it, by steps that
// shrink each time the kills cross it. Each delay is spread a little around that point, so
// that the stretch is met at different places.
class KillTimer {
 public:
  KillTimer(std::chrono::microseconds full, unsigned seed)
      : point_(std::max(1.0, double(full.count()) / 2)), rng_(seed) {}

  std::chrono::microseconds Next() {
    std::uniform_real_distribution<double> spread(1 / step_, step_);
    return std::chrono::microseconds(int64_t(point_ * spread(rng_)));
  }

  void Saw(Landed where) {
    if (where == Landed::Inside) return;
    const bool later = where == Landed::Before;
    if (last_ && *last_ != later) step_ = std::max(1.05, std::sqrt(step_));
    last_ = later;
    point_ = std::max(1.0, later ? point_ * step_ : point_ / step_);
  }

 private:
  double point_;  // microseconds after the start
  double step_ = 2;
  std::optional<bool> last_;  // whether the last move was to later
  std::mt19937 rng_;
};

// The largest size `path` reaches while process `pid` runs, watched as closely as the system
// allows; the process's wait status goes to `status`.
off_t LargestSizeUntilEnd(pid_t pid, const std::string& path, int* status) {
  off_t largest = 0;
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) largest = std::max(largest, st.st_size);
    if (::waitpid(pid, status, WNOHANG) == pid) return largest;
  }
}

// Waits until `path` is at least `size` bytes long or process `pid` has ended (it is then a
// zombie until its caller waits for it), whichever comes first.
void WaitForSize(pid_t pid, const std::string& path, off_t size) {
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size >= size) return;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return;
  }
}

TEST(CrashConsistency, KilledWritesLeaveAReadablePack) {
  const unsigned seed = 20261215;  // change to replay another sequence
  std::mt19937 rng(seed);
  TempDir dir;
  // Bodies start right after the directory, so every add must first move one out of the way.
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 12; ++i)
    entries.emplace_back("..\\data\\e" + std::to_string(i) + ".bin",
                         test::CompressibleNoise(rng, 20000 + i * 1000));
  const Bytes base = test::MakePack(entries);
  const Bytes newContent = test::CompressibleNoise(rng, 3 << 20);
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
  ::waitpid(test::StartProgram(command(true, 0)), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto full =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  // The first kills land anywhere in a run, as a crash would. Then, until enough of them came
  // while the pack was being written (the file changed, its table not yet), each kill is timed
  // by where the aimed ones before it landed.
  constexpr int SPREAD = 60, MOST = 300, MIDWAY_NEEDED = 3;
  KillTimer timers[2] = {KillTimer(full, seed), KillTimer(full, seed + 1)};  // replace, add
  int round = 0, killed = 0, killedMidway = 0;
  for (; round < SPREAD || (killedMidway < MIDWAY_NEEDED && round < MOST); ++round) {
    const bool add = rng() % 2 == 0;
    const size_t target = rng() % entries.size();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) +
                 (add ? " add" : " replace " + entries[target].first));
    KillTimer& timer = timers[add ? 1 : 0];
    const auto delay = round < SPREAD
                           ? std::chrono::microseconds(rng() % (full.count() * 12 / 10 + 1))
                           : timer.Next();
    test::WriteFile(pack, base);
    const pid_t pid = test::StartProgram(command(add, target));
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killed;
    const bool untouched = test::ReadFile(pack) == base;

    const auto verify = test::RunProgram({ZRK_BIN, "verify", pack});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    auto reread = Pack::Open(pack, OpenMode::ReadOnly);
    ASSERT_TRUE(reread.ok()) << reread.error();
    const EntryTable& t = (*reread)->Entries();
    ASSERT_TRUE(t.Size() == entries.size() || (add && t.Size() == entries.size() + 1)) << t.Size();
    bool done = t.Size() > entries.size();
    for (size_t i = 1; i <= entries.size(); ++i) {
      const Bytes got = test::ContentOf(*(*reread), i);
      const bool changed = !add && i == target + 1 && got == newContent;
      EXPECT_TRUE(got == entries[i - 1].second || changed) << "entry " << i;
      done = done || changed;
    }
    if (t.Size() > entries.size()) {
      EXPECT_EQ(test::ContentOf(*(*reread), t.Size()), newContent);
    }
    const Landed landed = !WIFSIGNALED(status) || done ? Landed::After
                          : untouched                  ? Landed::Before
                                                       : Landed::Inside;
    if (round >= SPREAD) timer.Saw(landed);
    if (landed == Landed::Inside) ++killedMidway;
  }
  std::printf("%d runs, %d killed before they finished, %d of them while writing the pack\n", round,
              killed, killedMidway);
  EXPECT_GE(killedMidway, MIDWAY_NEEDED)
      << "too few of " << round << " kills came while the pack was being written: the runs "
      << "never showed what a kill there leaves";
}

// The directory as the file holds it, read without the library: each counted record whole.
std::vector<Bytes> RawDirectory(const Bytes& file) {
  const int32_t count = int32_t(uint32_t(file[50]) | uint32_t(file[51]) << 8 |
                                uint32_t(file[52]) << 16 | uint32_t(file[53]) << 24);
  std::vector<Bytes> records;
  for (int32_t i = 0; i < count; ++i) {
    const auto at = file.begin() + 54 + ptrdiff_t(i) * 304;
    records.emplace_back(at, at + 304);
  }
  return records;
}

// Kills `zrk rm` and `zrk mv` at random moments. Every reader then sees the old table or the
// new one; or, where the kill came after the change was recorded whole, the next program that
// opens the pack for writing makes it the new one.
TEST(CrashConsistency, KilledRemovesAndRenamesLeaveTheOldOrTheNewTable) {
  const unsigned seed = 20261217;
  std::mt19937 rng(seed);
  TempDir dir;
  // 20,000 records: a removal near the start moves 6 MB of them, long enough for kills to
  // land in the middle.
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 20000; ++i)
    entries.emplace_back("..\\d\\e" + std::to_string(i), test::ToBytes(std::to_string(i)));
  const Bytes base = test::MakePack(entries);
  const std::vector<Bytes> oldTable = RawDirectory(base);
  const std::string pack = (dir / "Data.zrk").string();

  // The stretch of a run that kills must reach: for rm, which moves thousands of records,
  // the table half rewritten in place; for mv, which writes one name, the change recorded
  // whole and not yet cleared away.
  struct Job {
    const char* what;
    std::vector<std::string> argv;
    std::vector<Bytes> newTable;
    bool halfWritten;  // whether the stretch is the half-written table
  };
  Job rm{"rm", {ZRK_BIN, "rm", pack, entries[3].first, entries[10].first}, oldTable, true};
  rm.newTable.erase(rm.newTable.begin() + 10);
  rm.newTable.erase(rm.newTable.begin() + 3);
  Job mv{"mv", {ZRK_BIN, "mv", pack, entries[13].first, "..\\d\\renamed"}, oldTable, false};
  std::fill(mv.newTable[13].begin(), mv.newTable[13].begin() + 260, 0);
  std::memcpy(mv.newTable[13].data(), "..\\d\\renamed", 12);

  // As in the test above: kills anywhere first, then aimed until enough reached the stretch.
  // For mv the stretch between the change recorded whole and its being cleared away is a
  // few milliseconds, narrower than the jitter of starting a program under a sanitizer: its
  // kills are aimed by watching the pack grow to its size with the whole change appended
  // (learnt from an undisturbed run), not by the clock.
  constexpr int SPREAD = 8, MOST = 200, INSIDE_NEEDED = 2;
  int journals = 0, halfWay = 0;
  for (const Job& job : {rm, mv}) {
    test::WriteFile(pack, base);
    int status = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t first = test::StartProgram(job.argv);
    const off_t wholeSize = LargestSizeUntilEnd(first, pack, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job.what;
    ASSERT_EQ(RawDirectory(test::ReadFile(pack)), job.newTable) << job.what << " undisturbed";
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    KillTimer timer(full, seed);
    int round = 0, inside = 0;
    for (; round < SPREAD || (inside < INSIDE_NEEDED && round < MOST); ++round) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " " + job.what + " round " +
                   std::to_string(round));
      const auto delay = round < SPREAD
                             ? std::chrono::microseconds(rng() % (full.count() * 12 / 10 + 1))
                             : timer.Next();
      test::WriteFile(pack, base);
      const pid_t pid = test::StartProgram(job.argv);
      if (round < SPREAD || job.halfWritten)
        std::this_thread::sleep_for(delay);
      else
        WaitForSize(pid, pack, wholeSize);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);

      const Bytes left = test::ReadFile(pack);
      const std::vector<Bytes> seen = RawDirectory(left);
      const bool oldOrNew = seen == oldTable || seen == job.newTable;
      {
        // A writer's open finishes what the killed one recorded whole, and nothing else.
        auto writer = Pack::Open(pack);
        ASSERT_TRUE(writer.ok()) << writer.error();
        EXPECT_FALSE((*writer)->HasUnfinishedChange());
      }
      const Bytes finished = test::ReadFile(pack);
      const std::vector<Bytes> after = RawDirectory(finished);
      // A journal that was whole is gone now; one that was not stays as unused bytes.
      const bool wholeJournal = left.size() > base.size() && finished.size() == base.size();
      if (wholeJournal) ++journals;
      if (!oldOrNew) {
        ++halfWay;
        EXPECT_EQ(after, job.newTable) << "a half-made change is finished";
      } else {
        EXPECT_TRUE(after == seen || after == job.newTable);
      }
      const auto verify = test::RunProgram({ZRK_BIN, "verify", "-q", pack});
      EXPECT_EQ(verify.code, 0) << verify.out << verify.err;

      Landed landed;
      if (job.halfWritten)
        landed = seen == oldTable       ? Landed::Before
                 : seen == job.newTable ? Landed::After
                                        : Landed::Inside;
      else
        landed = wholeJournal           ? Landed::Inside
                 : seen == job.newTable ? Landed::After
                                        : Landed::Before;
      if (round >= SPREAD) timer.Saw(landed);
      if (landed == Landed::Inside) ++inside;
    }
    std::printf("%s: %d runs, %d killed %s\n", job.what, round, inside,
                job.halfWritten ? "with the table half-written in place"
                                : "with the change recorded whole for the next writer");
    EXPECT_GE(inside, INSIDE_NEEDED)
        << job.what << ": too few of " << round << " kills reached the stretch under test";
  }
  std::printf(
      "%d killed runs left a whole change for the next writer to finish, %d of them "
      "half-written in place\n",
      journals, halfWay);
}

// Kills and interrupts `zrk create` and `zrk patch` at random moments: the output folder then
// holds the old target or the complete new one, and nothing else.
TEST(CrashConsistency, KilledOrInterruptedNewFilesLeaveNothingBehind) {
  const unsigned seed = 20261216;
  std::mt19937 rng(seed);
  TempDir dir;
  const auto source = dir / "src";
  std::filesystem::create_directories(source / "data");
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 30; ++i) {
    Bytes content = test::CompressibleNoise(rng, 150000);
    test::WriteFile(source / "data" / ("f" + std::to_string(i) + ".bin"), content);
    entries.emplace_back("..\\data\\f" + std::to_string(i) + ".bin", std::move(content));
  }
  const std::string pack = (dir / "Data.zrk").string();
  test::WritePackFile(pack, entries);
  const auto out = dir / "out";
  std::filesystem::create_directories(out);

  struct Job {
    const char* what;
    std::string target;
    std::vector<std::string> argv;
    std::vector<std::string> check;  // a command that passes on a complete target
  };
  std::vector<Job> jobs = {
      {"create",
       (out / "new.zrk").string(),
       {ZRK_BIN, "create", (out / "new.zrk").string(), source.string(), "--force"},
       {ZRK_BIN, "verify", (out / "new.zrk").string()}},
      {"patch",
       (out / "new.patch2").string(),
       {ZRK_BIN, "patch", pack, "-o", (out / "new.patch2").string(), "--force"},
       {ZRK_BIN, "patch-list", (out / "new.patch2").string()}},
  };
  for (const auto& e : entries) jobs[1].argv.push_back(e.first);

  for (Job& job : jobs) {
    const Bytes old = test::ToBytes("the old file");
    int status = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ::waitpid(test::StartProgram(job.argv), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job.what;
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    for (int round = 0; round < 24; ++round) {
      const int signal = round % 3 == 0 ? SIGKILL : round % 3 == 1 ? SIGINT : SIGTERM;
      const bool hadOld = round % 2 == 0;
      SCOPED_TRACE(std::string(job.what) + " round " + std::to_string(round) + " signal " +
                   std::to_string(signal));
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      if (hadOld) test::WriteFile(job.target, old);
      const pid_t pid = test::StartProgram(job.argv);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (full.count() + 1)));
      ::kill(pid, signal);
      ::waitpid(pid, &status, 0);
      const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      // A signal that comes before the run has begun to write ends it the default way.
      if (signal != SIGKILL && !finished && WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << "a caught signal ends the run in order";
      }
      const auto listOut = [&] {
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(out))
          names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
      };
      std::vector<std::string> left = listOut();
      // SIGKILL between naming the finished file and renaming it over the old target leaves
      // that name behind; nothing can prevent it. It must be the killed run's own name, and
      // the next write of the same target must take it away.
      const std::string ownPrefix = std::filesystem::path(job.target).filename().string() +
                                    ".part-" + std::to_string(pid) + "-";
      const auto isOwnLeftover = [&](const std::string& n) { return n.rfind(ownPrefix, 0) == 0; };
      if (signal == SIGKILL && std::any_of(left.begin(), left.end(), isOwnLeftover)) {
        std::erase_if(left, isOwnLeftover);
        ASSERT_EQ(left, std::vector<std::string>{std::filesystem::path(job.target).filename()})
            << "only the finished file's temporary name may be left";
        const pid_t again = test::StartProgram(job.argv);
        ::waitpid(again, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job.what << " again";
        EXPECT_EQ(listOut(), left) << "the next run removes what the killed one left";
      }
      if (!hadOld && left.empty()) continue;  // stopped before it was done: nothing at all
      ASSERT_EQ(left, std::vector<std::string>{std::filesystem::path(job.target).filename()});
      if (test::ReadFile(job.target) == old) continue;
      const auto check = test::RunProgram(job.check);
      EXPECT_EQ(check.code, 0) << "a target that is there must be complete: " << check.err;
    }
  }
}

}  // namespace
}  // namespace zrk
