// zrk rm, mv, compact and a parallel create, run as a user runs them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "core/pack/Pack.h"
#include "support/Fixtures.h"
#include "support/Needs.h"

namespace zrk {
namespace {

using test::RunProgram;
using test::TempDir;
using test::ToBytes;

// The generator has a fixed seed, so each call yields the same bytes for the same arguments and a
// test can compare packs with this list later. Entry i is 17 * i bytes longer than size, which
// keeps the lengths distinct: Entries(5, 3000) gives 3000, 3017, 3034, 3051 and 3068 bytes.
std::vector<std::pair<std::string, Bytes>> Entries(int count, size_t size) {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, Bytes>> out;
  for (int i = 0; i < count; ++i) {
    Bytes b(size + size_t(i) * 17);
    // About one byte in five is drawn at random and the rest are 'a', so the content compresses,
    // yet not to almost nothing, and compression levels have room to differ.
    for (auto& x : b) x = uint8_t(rng() % 5 == 0 ? rng() : 'a');
    out.emplace_back("..\\data\\f" + std::to_string(i) + ".bin", std::move(b));
  }
  return out;
}

TEST(ReshapeCli, RemoveRenameAndCompactAsAUserRunsThem) {
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string();
  const auto entries = Entries(5, 3000);
  test::WritePackFile(pack, entries);
  test::WriteFile(dir / "new.bin", std::string_view("replacement"));

  struct Step {
    std::vector<std::string> args;
    int code;
    std::string out;  // a part of stdout, or of stderr when the step fails
  };
  // The steps share one pack and depend on their order. The second rm fails because the first took
  // f1 away; the mv of f2 fails because the one before it stored Zero.bin in lower case; and five
  // entries less two leave the three that verify counts.
  const Step steps[] = {
      {{"rm", pack, "..\\data\\f1.bin", "..\\data\\f3.bin"}, 0, "removed 2 entries; 3 left"},
      {{"rm", pack, "..\\data\\f1.bin"}, 1, "no entry named"},
      {{"mv", pack, "..\\data\\f0.bin", "..\\DATA\\Zero.bin"}, 0, "renamed"},
      {{"mv", pack, "..\\data\\f2.bin", "..\\data\\zero.bin"}, 1, "already exists"},
      {{"replace", pack, "..\\data\\zero.bin", (dir / "new.bin").string()}, 0, "replaced"},
      {{"compact", pack}, 0, "reclaimed"},
      {{"verify", pack}, 0, "ok: 3 entries"},
      {{"cat", pack, "..\\data\\zero.bin"}, 0, "replacement"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> argv = {ZRK_BIN};
    argv.insert(argv.end(), step.args.begin(), step.args.end());
    const auto r = RunProgram(argv);
    SCOPED_TRACE(step.args[0]);
    EXPECT_EQ(r.code, step.code) << r.err;
    EXPECT_NE((step.code ? r.err : r.out).find(step.out), std::string::npos) << r.out << r.err;
  }
  const auto list = RunProgram({ZRK_BIN, "list", pack});
  EXPECT_EQ(list.out, "..\\data\\zero.bin\n..\\data\\f2.bin\n..\\data\\f4.bin\n");
  auto reread = Pack::Open(pack, OpenMode::ReadOnly);
  ASSERT_TRUE(reread.ok());
  // Table indices start at 1, a renamed entry keeps its place and the removals closed the gaps:
  // index 1 is zero.bin, index 2 is f2 (entries[2]) and index 3 is f4 (entries[4]).
  EXPECT_EQ(test::ContentOf(**reread, 2), entries[2].second);
  EXPECT_EQ(test::ContentOf(**reread, 3), entries[4].second);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
      << "nothing but the pack and the input file";
}

TEST(ReshapeCli, CreateIsTheSameForAnyNumberOfThreadsAndTakesALevel) {
  TempDir dir;
  const auto source = dir / "src";
  for (const auto& [name, content] : Entries(40, 20000)) {
    // Dropping the leading "..\" and turning the separators makes "..\data\f0.bin" into
    // "data/f0.bin", a path under the source folder.
    std::string rel = name.substr(3);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    std::filesystem::create_directories((source / rel).parent_path());
    test::WriteFile(source / rel, content);
  }
  Bytes first;
  // The last runs ahead of its writer within a budget smaller than any one entry: each is
  // then prepared alone.
  const std::vector<std::vector<std::string>> runs = {
      {"-j", "1"}, {"-j", "2"}, {"-j", "5"}, {"-j", "3", "--memory", "1K"}};
  for (const auto& options : runs) {
    // The loop variable must stay a reference: its distance from the start of the vector gives the
    // run's number, and so the names j0.zrk to j3.zrk. With a copy the subtraction would mean
    // nothing.
    const std::string out =
        (dir / ("j" + std::to_string(&options - runs.data()) + ".zrk")).string();
    std::vector<std::string> argv = {ZRK_BIN, "create", out, source.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    const auto r = RunProgram(argv);
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes made = test::ReadFile(out);
    // An empty first marks that there is no reference yet; the single-threaded run fills it and
    // the later runs must match it byte for byte.
    if (first.empty())
      first = made;
    else
      EXPECT_EQ(made, first) << options[1];
  }
  // A size that is not a number is a usage error, status 2, not the 1 of a command that fails at
  // its work.
  EXPECT_EQ(
      RunProgram({ZRK_BIN, "create", "--memory", "lots", (dir / "m.zrk").string(), source.string()})
          .code,
      2);
  size_t lastSize = 0;
  for (const char* level : {"-0", "-6", "-12"}) {
    const std::string out = (dir / (std::string("l") + level + ".zrk")).string();
    const auto r = RunProgram({ZRK_BIN, "create", level, out, source.string()});
    ASSERT_EQ(r.code, 0) << level << ": " << r.err;
    EXPECT_EQ(RunProgram({ZRK_BIN, "verify", out}).code, 0);
    const size_t size = test::ReadFile(out).size();
    if (lastSize) {
      EXPECT_LT(size, lastSize) << level << " packs smaller";
    }
    lastSize = size;
  }
  // The runs above gave no level, so their pack must equal the one made with -6. The file name is
  // "l" followed by the option itself.
  EXPECT_EQ(test::ReadFile(dir / "l-6.zrk"), first) << "level 6 is the default";
  EXPECT_EQ(
      RunProgram({ZRK_BIN, "create", "--level", "13", (dir / "x.zrk").string(), source.string()})
          .code,
      2);
}

// Compacting makes a new file: it must stay the pack's owner's, and the other names of a pack
// with hard links would be left on the old file, so such a pack needs --force.
TEST(ReshapeCli, CompactKeepsTheOwnerAndRefusesAPackWithOtherNames) {
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string();
  const auto entries = Entries(3, 2000);
  test::WritePackFile(pack, entries);
  {
    // The block destroys the Pack before zrk is started on the same file. The entry gets its own
    // content again, so the pack grows but what it holds does not change.
    auto p = Pack::Open(pack);
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE((*p)->RewriteEntryBody(1, entries[0].second).ok());  // bytes to reclaim
  }
  const Bytes before = test::ReadFile(pack);
  std::filesystem::create_hard_link(pack, dir / "Copy.zrk");
  std::filesystem::create_hard_link(pack, dir / "Again.zrk");
  auto r = RunProgram({ZRK_BIN, "compact", pack});
  EXPECT_EQ(r.code, 1);
  // The file has three names after the two links, and the message counts those besides the one
  // given: 3 - 1 = 2.
  EXPECT_NE(r.err.find("has 2 other hard links"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadFile(pack), before);
  EXPECT_EQ(std::filesystem::hard_link_count(pack), 3u);

  r = RunProgram({ZRK_BIN, "compact", "--force", pack});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_LT(test::ReadFile(pack).size(), before.size());
  EXPECT_EQ(test::ReadFile(dir / "Copy.zrk"), before) << "the other names keep the old pack";
  EXPECT_EQ(std::filesystem::hard_link_count(pack), 1u);

  if (::geteuid() != 0) ZRK_SKIP_WITHOUT("root", "giving the pack to another user needs root");
  const uid_t user = 4321;
  const gid_t group = 4322;
  std::filesystem::remove(dir / "Copy.zrk");
  std::filesystem::remove(dir / "Again.zrk");
  test::WritePackFile(pack, entries);
  {
    auto p = Pack::Open(pack);
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE((*p)->RewriteEntryBody(2, entries[1].second).ok());
  }
  // The test runs as root from here, so a newly made file would be root's unless compact hands it
  // over. The user and group numbers differ, so that mixing them up would show.
  ASSERT_EQ(::chown(pack.c_str(), user, group), 0);
  ASSERT_EQ(::chmod(pack.c_str(), 0640), 0);
  r = RunProgram({ZRK_BIN, "compact", pack});
  EXPECT_EQ(r.code, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat(pack.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user) << "the user's pack stays the user's";
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A kill at any moment of a remove or a compaction leaves every other entry readable.
TEST(ReshapeCli, KilledRemovesAndCompactionsLoseNoEntry) {
  std::mt19937 rng(20261216);
  TempDir dir;
  const std::string pack = (dir / "Data.zrk").string();
  const auto entries = Entries(400, 2000);
  test::WritePackFile(pack, entries);
  {
    auto p = Pack::Open(pack);
    ASSERT_TRUE(p.ok());
    // Indices 1, 4, ... 400 make 134 entries, rewritten with the content they already had, so
    // entries still describes the pack.
    for (size_t i = 1; i <= 400; i += 3)  // dead bytes for compact to reclaim
      ASSERT_TRUE((*p)->RewriteEntryBody(i, entries[i - 1].second).ok());
  }
  const Bytes base = test::ReadFile(pack);
  std::vector<std::string> rm = {ZRK_BIN, "rm", pack};
  // Positions 0, 7, ... 399 put 58 names into one command, so a kill can fall among many removals.
  for (int i = 0; i < 400; i += 7) rm.push_back(entries[size_t(i)].first);
  const std::vector<std::string> jobs[] = {rm, {ZRK_BIN, "compact", pack}};
  for (const auto& argv : jobs) {
    test::WriteFile(pack, base);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(test::StartProgram(argv), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[1];
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    std::vector<std::string> killed;
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(argv[1] + " round " + std::to_string(round));
      test::WriteFile(pack, base);
      const pid_t pid = test::StartProgram(argv);
      // The delay runs from 0 to the time of the undisturbed run, inclusive, and the + 1 keeps the
      // divisor above zero. A child that has already ended stays a zombie until waitpid, so its
      // pid cannot belong to another process when the kill is sent.
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (full.count() + 1)));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      auto reread = Pack::Open(pack, OpenMode::ReadOnly);
      ASSERT_TRUE(reread.ok()) << reread.error();
      const EntryTable& t = (*reread)->Entries();
      for (size_t i = 0; i < entries.size(); ++i) {
        const size_t index = t.Find(entries[i].first);
        // This repeats the step of seven that built the rm command: entry 14 may be gone, entry 15
        // may not. Under compact nothing may be missing. A removable entry that is still there
        // must have its whole content.
        const bool removable = argv[1] == "rm" && i % 7 == 0;
        if (index == 0) {
          EXPECT_TRUE(removable) << entries[i].first << " was lost";
          continue;
        }
        EXPECT_EQ(test::ContentOf(**reread, index), entries[i].second) << entries[i].first;
      }
      // Killed between naming its new file and renaming it over the pack, a job leaves that
      // name behind; only killed processes' own names may be there (a job killed before it
      // reached the pack has not yet removed an earlier one's), and the next job that runs
      // to the end removes them.
      killed.push_back("Data.zrk.part-" + std::to_string(pid) + "-");
      // The list of killed processes grows through the rounds, because a leftover may outlast
      // several of them. It starts empty for each job, as the compact that ends a job clears the
      // folder.
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "Data.zrk" ||
                    std::any_of(killed.begin(), killed.end(),
                                [&](const std::string& k) { return name.starts_with(k); }))
            << name;
      }
    }
    ::waitpid(test::StartProgram({ZRK_BIN, "compact", pack}), &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

}  // namespace
}  // namespace zrk
