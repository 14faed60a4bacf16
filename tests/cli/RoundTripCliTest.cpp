// The modder's round trip run as a user runs it: zrk diff, zrk sync and zrk patch --changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "support/Fixtures.h"
#include "support/HostileNames.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;
using test::ToBytes;

// Takes its arguments by value, so putting the program in front leaves the caller's list, such as
// a row of a case table, as it was.
test::RunResult Zrk(std::vector<std::string> args) {
  args.insert(args.begin(), ZRK_BIN);
  return RunProgram(args);
}

// Every entry's name and content, in table order.
std::vector<std::pair<std::string, Bytes>> Contents(const fs::path& pack) {
  auto p = Pack::Open(pack.string(), OpenMode::ReadBodies);
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function with a
  // result cannot do. The check further down then gives back an empty list.
  EXPECT_TRUE(p.ok()) << p.error();
  std::vector<std::pair<std::string, Bytes>> out;
  if (!p) return out;
  for (size_t i = 1; i <= (*p)->Entries().Size(); ++i)
    out.emplace_back(std::string((*p)->Entries().Name(i)), test::ContentOf(**p, i));
  return out;
}

TEST(RoundTripCli, DiffPrintsLinesSizesJsonAndTheStatusOfDiff) {
  TempDir dir;
  const std::string oldPack = (dir / "old.zrk").string(), newPack = (dir / "new.zrk").string();
  // same.txt is last here and first in the new pack, so a change of position alone must not count
  // as a difference.
  test::WritePackFile(oldPack, {{"..\\data\\a.ini", ToBytes("a=1")},
                                {"..\\data\\gone.txt", ToBytes("bye")},
                                {"..\\data\\same.txt", ToBytes("same")}});
  test::WritePackFile(newPack, {{"..\\data\\same.txt", ToBytes("same")},
                                {"..\\data\\a.ini", ToBytes("a=22")},
                                {"..\\\xca\xfd\xbe\xdd\\new\"\x01.txt", ToBytes("new")}});
  auto r = Zrk({"diff", oldPack, newPack});
  EXPECT_EQ(r.code, 1) << r.err;
  // Lines come in name order, not grouped by kind. The GBK bytes of the stored name are printed as
  // UTF-8, and the control byte 1 as %01, so that it stays visible.
  EXPECT_EQ(r.out, "M ..\\data\\a.ini\nD ..\\data\\gone.txt\nA ..\\数据\\new\"%01.txt\n");

  r = Zrk({"diff", "--stat", oldPack, newPack});
  EXPECT_EQ(r.code, 1);
  // A side without the entry shows a dash and adds nothing to the sum: before is 3 + 3 = 6 for
  // a.ini and gone.txt, after is 4 + 3 = 7 for a.ini and the new file. same.txt is only counted as
  // unchanged.
  EXPECT_EQ(r.out,
            "M          3          4 ..\\data\\a.ini\n"
            "D          3          - ..\\data\\gone.txt\n"
            "A          -          3 ..\\数据\\new\"%01.txt\n"
            "1 added, 1 removed, 1 changed, 1 unchanged; the differing entries hold 6 bytes "
            "before, 7 after\n");

  r = Zrk({"diff", "--json", oldPack, newPack});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.out,
      "[\n"
      "{\"status\":\"M\",\"name\":\"..\\\\data\\\\a.ini\",\"oldSize\":3,\"newSize\":4},\n"
      "{\"status\":\"D\",\"name\":\"..\\\\data\\\\gone.txt\",\"oldSize\":3,\"newSize\":null},\n"
      "{\"status\":\"A\",\"name\":\"..\\\\数据\\\\new\\\"\\u0001.txt\",\"oldSize\":null,"
      "\"newSize\":3}\n"
      "]\n");

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const std::string missing = (dir / "missing.zrk").string();
  // Status 0 means no difference, 1 a difference, and 2 that no comparison took place, as with a
  // missing pack, a folder in the first place or two output forms at once. -q works on either side
  // of the command word.
  const Case cases[] = {
      {{"diff", "-q", oldPack, newPack}, 1, ""},
      {{"-q", "diff", oldPack, newPack}, 1, ""},
      {{"diff", oldPack, oldPack}, 0, ""},
      {{"diff", "--stat", newPack, newPack},
       0,
       "0 added, 0 removed, 0 changed, 3 unchanged; the differing entries hold 0 bytes before, 0 "
       "after\n"},
      {{"diff", "--json", oldPack, oldPack}, 0, "[]\n"},
      {{"diff", oldPack, missing}, 2, ""},
      {{"diff", dir.path().string(), oldPack}, 2, ""},
      {{"diff", "--json", "--stat", oldPack, newPack}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    r = Zrk(c.args);
    EXPECT_EQ(r.code, c.code) << line << r.err;
    EXPECT_EQ(r.out, c.out) << line;
    if (c.code == 2) {
      EXPECT_TRUE(r.err.starts_with("zrk: ")) << line << r.err;
    }
  }
}

// A pack whose names put unpack's rules to work: duplicates (the later one is written),
// entries that clash with a folder another entry needs, names unpack refuses.
std::vector<std::pair<std::string, Bytes>> TrickyEntries() {
  std::vector<std::pair<std::string, Bytes>> entries = {
      {"..\\data\\a.ini", ToBytes("a=1\r\n")},
      {"..\\data\\ui\\logo.png", Bytes(5000, 7)},
      {"..\\dup.txt", ToBytes("first")},
      {"..\\dup.txt", ToBytes("second, the one unpack writes")},
      {"..\\clash", ToBytes("a file where a folder is wanted")},
      {"..\\clash\\inner.txt", ToBytes("refused")},
      {"..\\data\\ctl\x01.txt", ToBytes("control")},
  };
  for (const test::HostileEntry& e : test::HostileEntries())
    entries.emplace_back(e.name, ToBytes(e.content));
  return entries;
}

TEST(RoundTripCli, SyncPutsAnEditedFolderBackAndDiffThenFindsNothing) {
  TempDir dir;
  const fs::path pack = dir / "Data.zrk", out = dir / "out";
  const auto entries = TrickyEntries();
  test::WritePackFile(pack, entries);
  ASSERT_EQ(Zrk({"unpack", "-q", pack.string(), "-o", out.string()}).code, 1)
      << "unpack refuses some of the names";

  // An entry for which unpack writes no file is only noted on stderr. If it counted as deleted, an
  // untouched folder would never compare equal and sync --delete would drop the entry.
  auto r = Zrk({"diff", pack.string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("..\\clash\\inner.txt: unpack writes no file for it"), std::string::npos)
      << r.err;
  EXPECT_EQ(Zrk({"diff", "-q", pack.string(), out.string()}).err, "");

  // The user edits: one file changed, the duplicate's file changed, one new file in a new
  // folder, one file deleted.
  test::WriteFile(out / "data/a.ini", "a=2\r\n");
  test::WriteFile(out / "dup.txt", "edited");
  fs::create_directories(out / "data/new");
  test::WriteFile(out / "data/new/Added.TXT", "added");
  fs::remove(out / "data/ui/logo.png");
  // diff sorts all lines by name and prints a new file with the folder's spelling, Added.TXT. The
  // sync below lists changes by kind instead, and with the lower-case name it is going to store.
  const std::string expected =
      "M ..\\data\\a.ini\nA ..\\data\\new\\Added.TXT\nD ..\\data\\ui\\logo.png\nM ..\\dup.txt\n";
  r = Zrk({"diff", pack.string(), out.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, expected);

  const Bytes before = test::ReadFile(pack);
  r = Zrk({"sync", "-n", "--add", "--delete", pack.string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "M ..\\data\\a.ini\nM ..\\dup.txt\nA ..\\data\\new\\added.txt\n"
            "D ..\\data\\ui\\logo.png\n");
  EXPECT_EQ(test::ReadFile(pack), before) << "a dry run changes nothing";

  // Without --add and --delete the new and the missing file are only reported.
  r = Zrk({"sync", pack.string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // A question mark is a file without an entry, an exclamation mark an entry without a file.
  // Neither is a failure, so the status stays 0.
  EXPECT_EQ(r.out,
            "M ..\\data\\a.ini\nM ..\\dup.txt\n? ..\\data\\new\\Added.TXT\n"
            "! ..\\data\\ui\\logo.png\nsynced " +
                pack.string() +
                ": 2 replaced, 0 added, 0 removed; 1 new file not added (--add); 1 entry without "
                "a file kept (--delete)\n");
  const Bytes afterReplace = test::ReadFile(pack);
  r = Zrk({"sync", pack.string(), out.string()});
  EXPECT_EQ(test::ReadFile(pack), afterReplace) << "unchanged files are never written again";

  r = Zrk({"sync", "--add", "--delete", pack.string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "A ..\\data\\new\\added.txt\nD ..\\data\\ui\\logo.png\nsynced " + pack.string() +
                       ": 0 replaced, 1 added, 1 removed\n");
  r = Zrk({"diff", pack.string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "");
  // Every body is sound: verify names only the names unpack refuses, which sync left alone.
  r = Zrk({"verify", "--json", pack.string()});
  EXPECT_EQ(r.code, 1) << r.out;
  const std::string nameProblem = "\"problem\":\"unpack refuses this name:";
  size_t problems = 0, names = 0;
  // Counts each "problem": key and, in names, those whose text starts with unpack's refusal; equal
  // counts mean there is no other kind of problem. The closing quote in the search text keeps a
  // "problems" key out, and ++at steps past a hit so that it is not found again.
  for (size_t at = 0; (at = r.out.find("\"problem\":", at)) != std::string::npos; ++at, ++problems)
    names += r.out.compare(at, nameProblem.size(), nameProblem) == 0;
  EXPECT_EQ(names, problems) << r.out;
  // Without this, an empty report would pass the comparison above as two zeros.
  EXPECT_GT(problems, 0u);

  // Only the entry unpack writes took the edit; the other entries kept their content.
  std::map<std::string, std::vector<std::string>> now;
  // Entries with the same name gather under one key in table order, which is why dup.txt has two
  // contents and the edit is the second.
  for (const auto& [name, content] : Contents(pack)) now[name].push_back(test::ToText(content));
  EXPECT_EQ(now["..\\dup.txt"], (std::vector<std::string>{"first", "edited"}));
  EXPECT_EQ(now["..\\data\\new\\added.txt"], std::vector<std::string>{"added"});
  EXPECT_EQ(now["..\\data\\a.ini"], std::vector<std::string>{"a=2\r\n"});
  // count() looks without inserting. Indexing with the missing name would add an empty key and
  // upset the size checked below.
  EXPECT_EQ(now.count("..\\data\\ui\\logo.png"), 0u);
  EXPECT_EQ(now["..\\clash\\inner.txt"], std::vector<std::string>{"refused"});
  // Against the number of entries, the second dup.txt shares a key (-1), logo.png is gone (-1) and
  // added.txt is new (+1), which makes one less.
  EXPECT_EQ(now.size(), entries.size() - 1);
}

TEST(RoundTripCli, SyncRefusesNewFilesWithoutANameBeforeChangingAnything) {
  TempDir dir;
  const fs::path pack = dir / "Data.zrk", out = dir / "out";
  test::WritePackFile(pack, {{"..\\a.txt", ToBytes("a")}});
  fs::create_directories(out);
  // This ordinary edit shows that a refused addition holds back the other changes as well.
  test::WriteFile(out / "a.txt", "changed");
  test::WriteFile(out / "back\\slash.txt", "x");
  test::WriteFile(out / "A.TXT", "a twin of an entry in letter case");
  test::WriteFile(out / "New.txt", "new");
  test::WriteFile(out / "NEW.txt", "a twin of another new file");
  const Bytes before = test::ReadFile(pack);
  auto r = Zrk({"sync", "--add", pack.string(), out.string()});
  EXPECT_EQ(r.code, 1);
  // Of the twins NEW.txt and New.txt, the one that sorts later is checked: 'E' is a lower byte
  // than 'e'. A.TXT clashes with the entry a.txt. In back\slash.txt the backslash is part of a
  // file name, but in a pack it separates folders.
  for (const char* file : {"back\\slash.txt", "A.TXT", "New.txt"})
    EXPECT_NE(r.err.find("cannot add " + (out / file).string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("only in letter case"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadFile(pack), before);

  // Without --add the file is only reported, and the change goes in.
  r = Zrk({"sync", pack.string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(
      r.out.starts_with("M ..\\a.txt\n? ..\\A.TXT\n? ..\\NEW.txt\n? ..\\New.txt\n? ..\\back"))
      << r.out;

  EXPECT_EQ(Zrk({"sync", pack.string(), (dir / "nofolder").string()}).code, 1);

  // A pack kept in its own folder is not one of the folder's files.
  fs::copy_file(pack, out / "inside.zrk");
  r = Zrk({"diff", (out / "inside.zrk").string(), out.string()});
  EXPECT_EQ(r.out, "A ..\\A.TXT\nA ..\\NEW.txt\nA ..\\New.txt\nA ..\\back\\slash.txt\n");
}

// An entry whose file would be the pack itself, under its own name or another hard link, is one
// that unpack refuses to write: sync --delete keeps it, and neither diff nor sync reads the pack
// as its new content.
TEST(RoundTripCli, AnEntryWhoseFileIsThePackItselfIsNeitherDeletedNorReplaced) {
  TempDir dir;
  const fs::path out = dir / "out", pack = out / "self.zrk";
  fs::create_directories(out);
  test::WritePackFile(pack, {{"..\\self.zrk", ToBytes("old self")},
                             {"..\\link.zrk", ToBytes("old link")},
                             {"..\\gone.txt", ToBytes("x")}});
  // The link has to be made after the pack is written, so that both names lead to one file.
  // Writing to link.zrk would then overwrite the pack.
  fs::create_hard_link(pack, out / "link.zrk");
  const Bytes before = test::ReadFile(pack);

  auto r = Zrk({"diff", pack.string(), out.string()});
  // self.zrk and link.zrk exist as files, but their bytes are the pack's, not "old self" and "old
  // link"; comparing them would print two M lines.
  EXPECT_EQ(r.out, "D ..\\gone.txt\n") << r.err;
  r = Zrk({"sync", "--delete", pack.string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("pack itself"), std::string::npos) << r.err;
  r = Zrk({"list", pack.string()});
  EXPECT_EQ(r.out, "..\\self.zrk\n..\\link.zrk\n") << r.err;
  EXPECT_EQ(Zrk({"cat", pack.string(), "..\\link.zrk"}).out, "old link");
  EXPECT_EQ(Zrk({"verify", "-q", pack.string()}).code, 0);
}

TEST(RoundTripCli, AFailedSyncStopsAtThatFileAndSaysWhatWasAndWasNotDone) {
  TempDir dir;
  const fs::path pack = dir / "Data.zrk", out = dir / "out";
  test::WritePackFile(
      pack,
      {{"..\\a.txt", ToBytes("a")}, {"..\\b.txt", ToBytes("b")}, {"..\\c.txt", ToBytes("c")}});
  ASSERT_EQ(Zrk({"unpack", "-q", pack.string(), "-o", out.string()}).code, 0);
  test::WriteFile(out / "a.txt", "new a");
  test::WriteFile(out / "c.txt", "new c");
  // More than an entry can hold; sparse, so it costs no disk.
  fs::resize_file(out / "b.txt", (uintmax_t(1) << 31) + 10);
  // b.txt is now 2^31 + 10 = 2147483658 bytes long. diff still lists it as changed like the
  // others; the limit on an entry matters once sync wants to store it.
  auto r = Zrk({"diff", pack.string(), out.string()});
  EXPECT_EQ(r.out, "M ..\\a.txt\nM ..\\b.txt\nM ..\\c.txt\n") << r.err;

  r = Zrk({"sync", "-q", pack.string(), out.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "M ..\\a.txt\n") << "what was done is listed even with -q";
  EXPECT_NE(r.err.find("zrk: cannot sync ..\\b.txt: "), std::string::npos) << r.err;
  // The changes are taken in the order a, b, c: a is stored, b fails and c is not tried. The list
  // of what is not done includes the failed change as well as the one after it.
  EXPECT_NE(r.err.find("stopped after 1 of 3 changes (1 replaced, 0 added, 0 removed); not done:\n"
                       "  M ..\\b.txt\n  M ..\\c.txt\n"),
            std::string::npos)
      << r.err;
  const auto now = Contents(pack);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(test::ToText(now[0].second), "new a");
  EXPECT_EQ(test::ToText(now[1].second), "b");
  EXPECT_EQ(test::ToText(now[2].second), "c");
  EXPECT_EQ(Zrk({"verify", pack.string()}).code, 0);
}

// SIGKILL, SIGINT and SIGTERM at random moments of a sync that replaces, adds and removes:
// the pack always verifies, and every entry holds its old content or its new one.
TEST(RoundTripCli, AKilledOrInterruptedSyncLeavesEveryEntryOldOrNew) {
  const unsigned seed = 20261216;  // change to replay another sequence
  std::mt19937 rng(seed);
  TempDir dir;
  const fs::path pack = dir / "Data.zrk", out = dir / "out";
  std::vector<std::pair<std::string, Bytes>> entries;
  std::map<std::string, std::vector<Bytes>> allowed;  // name -> old and new content
  for (int i = 0; i < 40; ++i) {
    entries.emplace_back("..\\data\\e" + std::to_string(i) + ".bin",
                         test::CompressibleNoise(rng, 60000));
    allowed[entries.back().first].push_back(entries.back().second);
  }
  // The packed bytes stay in memory so that each round can start from the same file. sync writes
  // to the pack and not to the folder, so the edited folder needs no reset.
  const Bytes base = test::MakePack(entries);
  test::WriteFile(pack, base);
  ASSERT_EQ(Zrk({"unpack", "-q", pack.string(), "-o", out.string()}).code, 0);
  // e0 to e29 get a second allowed content, e30 to e36 stay as they are, e37 to e39 lose their
  // file and n0 to n4 are new: a full sync makes 30 + 3 + 5 = 38 changes.
  for (int i = 0; i < 30; ++i) {
    const Bytes edited = test::CompressibleNoise(rng, 70000);
    test::WriteFile(out / ("data/e" + std::to_string(i) + ".bin"), edited);
    allowed["..\\data\\e" + std::to_string(i) + ".bin"].push_back(edited);
  }
  std::set<std::string> removable;
  for (int i = 37; i < 40; ++i) {
    fs::remove(out / ("data/e" + std::to_string(i) + ".bin"));
    removable.insert("..\\data\\e" + std::to_string(i) + ".bin");
  }
  for (int i = 0; i < 5; ++i) {
    const Bytes added = test::CompressibleNoise(rng, 50000);
    test::WriteFile(out / ("data/n" + std::to_string(i) + ".bin"), added);
    allowed["..\\data\\n" + std::to_string(i) + ".bin"].push_back(added);
  }
  const std::vector<std::string> sync = {ZRK_BIN,    "sync",        "--add",
                                         "--delete", pack.string(), out.string()};

  int status = 0;
  const auto t0 = std::chrono::steady_clock::now();
  ::waitpid(test::StartProgram(sync), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto full =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_EQ(Zrk({"diff", pack.string(), out.string()}).code, 0);

  int stoppedMidway = 0;
  for (int round = 0; round < 24; ++round) {
    const int signal = round % 3 == 0 ? SIGINT : round % 3 == 1 ? SIGKILL : SIGTERM;
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " signal " +
                 std::to_string(signal));
    test::WriteFile(pack, base);
    // err.txt lies beside the out folder, not in it, where sync --add would take it for a new
    // file.
    const pid_t pid = test::StartProgram(sync, dir / "err.txt");
    // The delay goes up to 120% of the timed run, so that some signals can come after the work is
    // done: with 50000 microseconds measured, it is between 0 and 60000. The + 1 keeps the divisor
    // from being zero.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (full.count() * 12 / 10 + 1)));
    ::kill(pid, signal);
    ::waitpid(pid, &status, 0);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!finished) ++stoppedMidway;
    // A signal that arrives before zrk can catch it ends the process outright; WIFEXITED is then
    // false and there is no exit status to check. Otherwise the status is 130 for SIGINT (2) and
    // 143 for SIGTERM (15).
    if (signal != SIGKILL && !finished && WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << "a caught signal stops between files";
    }

    {
      // A removal killed half-way is finished by the next program that opens the pack for
      // writing; until then verify names it.
      auto writer = Pack::Open(pack.string());
      ASSERT_TRUE(writer.ok()) << writer.error();
    }
    const auto verify = Zrk({"verify", pack.string()});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    std::set<std::string> present;
    for (const auto& [name, content] : Contents(pack)) {
      present.insert(name);
      // This has to stop the test, since indexing allowed with a foreign name would insert an
      // empty list.
      ASSERT_TRUE(allowed.count(name)) << name;
      const auto& ok = allowed[name];
      // The content must equal one version as a whole, so a blend of old and new fails. An edited
      // entry such as e3 has two versions, an added one such as n2 only one.
      EXPECT_TRUE(std::find(ok.begin(), ok.end(), content) != ok.end()) << name;
    }
    // The added files are left out of this check: a sync that was stopped early may not have
    // reached them.
    for (const auto& [name, content] : entries)
      EXPECT_TRUE(present.count(name) || removable.count(name)) << name << " was lost";
    if (finished) {
      EXPECT_EQ(Zrk({"diff", pack.string(), out.string()}).code, 0);
    }
    // Stopped between two changes: counts without names, and the command that finishes.
    const std::string said = test::ToText(test::ReadFile(dir / "err.txt"));
    // SIGKILL leaves no chance for a last message, so this branch serves the caught signals. The
    // message ends with the command that completes the sync; the test runs that command and then
    // expects no difference.
    if (said.ends_with("zrk: to finish, run: zrk sync --add --delete " + pack.string() + " " +
                       out.string() + "\n")) {
      EXPECT_EQ(said.find("\n  "), std::string::npos) << "names only with -v: " << said;
      EXPECT_EQ(Zrk({"sync", "--add", "--delete", pack.string(), out.string()}).code, 0);
      EXPECT_EQ(Zrk({"diff", pack.string(), out.string()}).code, 0);
    }
  }
  // Printed and not checked, because how many rounds are cut short depends on the speed of the
  // machine.
  std::printf("24 runs, %d stopped before they finished\n", stoppedMidway);
}

TEST(RoundTripCli, PatchChangedCarriesExactlyTheAddedAndChangedEntries) {
  TempDir dir;
  const std::string oldPack = (dir / "old.zrk").string(), newPack = (dir / "new.zrk").string();
  const std::string patch = (dir / "update.patch2").string();
  test::WritePackFile(oldPack, {{"..\\data\\a.ini", ToBytes("a=1")},
                                {"..\\data\\gone.txt", ToBytes("bye")},
                                {"..\\data\\same.txt", ToBytes("same")},
                                {"..\\data\\edit.txt", ToBytes("old text")}});
  // a.ini and same.txt only change places, edit.txt has new content and b.png is new, which makes
  // the two entries expected. gone.txt is missing here, but the patch does not count a removal.
  test::WritePackFile(newPack, {{"..\\data\\edit.txt", ToBytes("new text")},
                                {"..\\data\\same.txt", ToBytes("same")},
                                {"..\\new\\b.png", Bytes(4000, 3)},
                                {"..\\data\\a.ini", ToBytes("a=1")}});
  auto r = Zrk({"patch", "--changed", oldPack, newPack, "-o", patch});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("2 entries"), std::string::npos) << r.out;
  r = Zrk({"patch-list", patch});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names;
  std::istringstream listing(r.out);
  for (std::string line; std::getline(listing, line);)
    names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names, (std::vector<std::string>{"..\\data\\edit.txt", "..\\new\\b.png"}));

  r = Zrk({"patch", "--changed", oldPack, newPack, "-o", patch, "--force", "data/a.ini"});
  EXPECT_EQ(r.code, 2);
  // --force is given because update.patch2 exists from the first run; without it, that file could
  // be the reason for the failure instead of the missing pack. The status is 1 here, where diff
  // answers 2 for a missing pack.
  r = Zrk({"patch", "--changed", (dir / "missing.zrk").string(), newPack, "-o", patch, "--force"});
  EXPECT_EQ(r.code, 1);
}

}  // namespace
}  // namespace zrk
