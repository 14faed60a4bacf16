// Everyday tools on a mounted pack. Each row of the table runs one tool's command twice: in the
// mount and in a plain copy of the same files (on tmpfs where one can be made). Both must end
// alike: the same exit status and the same files with the same contents, the mount's names
// lower-case as it stores them. The scratch files that tools make on the way (temporary names,
// backups, editors' swap files) must never become entries of the pack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Fixtures.h"
#include "support/Needs.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const FUSERMOUNT = "/usr/bin/fusermount3";

// Why mounting cannot work here, or empty.
std::string WhyNoFuse() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
  if (::access(FUSERMOUNT, X_OK) != 0) return "no fusermount3 (package fuse3)";
  if (test::RunProgram({ZRK_BIN, "help", "mount"}).code != 0)
    return "zrk was built without libfuse 3";
  return {};
}

bool IsMounted(const fs::path& dir) {
  struct stat a, b;
  return ::stat(dir.c_str(), &a) == 0 && ::stat(dir.parent_path().c_str(), &b) == 0 &&
         a.st_dev != b.st_dev;
}

bool InMountTable(const fs::path& dir) {
  const std::string mounts = test::ToText(test::ReadFile("/proc/self/mounts"));
  return mounts.find(" " + dir.string() + " ") != std::string::npos;
}

// Waits up to `bound` for `done`; true when it came.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
  for (auto until = std::chrono::steady_clock::now() + bound;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms))
    if (done()) return true;
  return done();
}

// The program `name` found on PATH, or empty.
std::string Which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
      return (fs::path(dir) / name).string();
  return {};
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The files (by relative path, with their content) and folders below a folder, the paths
// lower-cased when `lower` is set.
struct Tree {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
};

Tree TreeBelow(const fs::path& root, bool lower) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (lower) rel = Lower(rel);
    if (e.is_directory())
      tree.folders.insert(rel);
    else
      tree.files[rel] = test::ToText(test::ReadFile(e.path()));
  }
  return tree;
}

// Whether a line of `zrk list` names a scratch file: a hidden name (rsync's, Python's
// tempfile's, vim's swap file), a backup (name~), vim's swap and probe files, or sed -i's
// temporary file.
bool IsScratch(const std::string& entry) {
  const std::string leaf = entry.substr(entry.find_last_of('\\') + 1);
  return leaf.starts_with('.') || leaf.ends_with('~') || leaf.ends_with(".swp") ||
         leaf.ends_with(".swx") || leaf == "4913" || (leaf.size() == 9 && leaf.starts_with("sed"));
}

// The pack every test starts from.
std::vector<std::pair<std::string, Bytes>> StartingEntries() {
  return {{"..\\data\\a.txt", test::ToBytes("a cat sat on a mat\nand ran away\n")},
          {"..\\data\\config\\game.ini", test::ToBytes("[game]\nname=vellmar\n")},
          {"..\\data\\ui\\b.txt", test::ToBytes("bee\n")},
          {"..\\readme.txt", test::ToBytes("read me\n")}};
}

class MountTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNoFuse(); !why.empty()) ZRK_SKIP_WITHOUT("fuse", why);
    fs::create_directory(mnt());
    test::WritePackFile(pack(), StartingEntries());
    // The plain copy lies on tmpfs where /dev/shm can be written, in the test's temporary
    // folder otherwise.
    std::string shm = "/dev/shm/zrk-tools-XXXXXX";
    if (::mkdtemp(shm.data())) shm_ = shm;
    const fs::path root = shm_.empty() ? tmp_.path() : shm_;
    plain_ = root / "plain";
    const auto unpacked = Zrk({"-q", "unpack", pack(), "-o", plain_.string()});
    ASSERT_EQ(unpacked.code, 0) << unpacked.err;
    MakeInputs();
  }
  void TearDown() override {
    Unmount();
    std::error_code ec;
    if (!shm_.empty()) fs::remove_all(shm_, ec);
  }

  fs::path mnt() const { return tmp_ / "mnt"; }
  fs::path in() const { return tmp_ / "in"; }
  std::string pack() const { return (tmp_ / "Data.zrk").string(); }
  test::RunResult Zrk(std::vector<std::string> args) {
    args.insert(args.begin(), ZRK_BIN);
    return test::RunProgram(args);
  }
  std::string Log() const {
    const fs::path log = tmp_ / "mount.log";
    return fs::exists(log) ? test::ToText(test::ReadFile(log)) : std::string();
  }

  // What the rows copy, extract and sync from: a tree to rsync (changed and new files), a
  // mod folder with capitals in its names, the same as a tar and a zip, and a program that
  // saves as Python programs do.
  void MakeInputs() {
    const fs::path sync = in() / "sync";
    fs::create_directories(sync / "data/new");
    fs::create_directories(sync / "data/config");
    test::WriteFile(sync / "data/a.txt", "a cat sat on a hat\n");
    test::WriteFile(sync / "data/config/game.ini", "[game]\nname=vellmar 2\n");
    test::WriteFile(sync / "data/new/c.txt", "sea\n");
    test::WriteFile(sync / "data/new/d.ini", "[d]\n");
    fs::create_directories(in() / "NewMod/Sub");
    test::WriteFile(in() / "NewMod/Credits.TXT", "made by us\n");
    test::WriteFile(in() / "NewMod/Sub/Notes.Txt", "notes\n");
    test::WriteFile(in() / "NewMod/mod.ini", "[mod]\n");
    test::WriteFile(in() / "replace.py",
                    "import os, sys, tempfile\n"
                    "target = sys.argv[1]\n"
                    "fd, scratch = tempfile.mkstemp(dir=os.path.dirname(target),\n"
                    "                               prefix='.' + os.path.basename(target) + '.')\n"
                    "with os.fdopen(fd, 'w') as f:\n"
                    "    f.write('written by python\\n')\n"
                    "os.replace(scratch, target)\n");
    const auto tar = RunIn(in(), "tar -cf mod.tar NewMod");
    ASSERT_EQ(tar.code, 0) << "tar is needed (scripts/setup-deps.sh installs it): " << tar.err;
    const auto zip = RunIn(in(), "zip -q -r mod.zip NewMod");
    ASSERT_EQ(zip.code, 0) << "zip is needed (scripts/setup-deps.sh installs it): " << zip.err;
  }

  // Runs a shell command in folder `dir`, with IN naming the inputs' folder.
  test::RunResult RunIn(const fs::path& dir, const std::string& command) {
    return test::RunProgram({"/bin/sh", "-c", "cd \"$1\" || exit 99\nIN=$2\nexport IN\n" + command,
                             "sh", dir.string(), in().string()});
  }

  // Mounts the pack in the foreground and waits until the folder answers.
  void MountPack() {
    std::vector<std::string> argv = {ZRK_BIN, "mount", "-f", pack(), mnt().string()};
    const std::string log = (tmp_ / "mount.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      if (IsMounted(mnt())) return;
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "zrk mount ended early: " << Log();
      }
    }
    FAIL() << "the folder was not mounted within 30 s: " << Log();
  }

  // Unmounts (lazily, so that nothing can hang) and waits for the mount process to end.
  void Unmount() {
    if (IsMounted(mnt()) || InMountTable(mnt()))
      test::RunProgram({FUSERMOUNT, "-u", "-z", mnt().string()});
    if (pid_ <= 0) return;
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the mount ended with wait status " << status << ": " << Log();
        EXPECT_EQ(test::SanitizerReport(Log()), "") << Log();
        return;
      }
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ADD_FAILURE() << "the mount process did not end after the unmount";
  }

  // The entries of the pack that name scratch files, one a line.
  std::string ScratchEntries() {
    const auto list = Zrk({"list", pack()});
    EXPECT_EQ(list.code, 0) << list.err;
    std::string scratch;
    std::stringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
      if (IsScratch(line)) scratch += line + "\n";
    return scratch;
  }

  // The files the pack holds, by their entry names as paths ("data/a.txt" for
  // "..\\data\\a.txt"; the names here are all ASCII), read with the library after the unmount.
  std::map<std::string, std::string> PackFiles() {
    std::map<std::string, std::string> files;
    auto p = Pack::Open(pack(), OpenMode::ReadOnly);
    EXPECT_TRUE(p.ok());
    if (!p) return files;
    for (size_t i = 1; i <= (*p)->Entries().Size(); ++i) {
      std::string name((*p)->Entries().Name(i));
      if (name.starts_with("..\\")) name.erase(0, 3);
      std::replace(name.begin(), name.end(), '\\', '/');
      files[name] = test::ToText(test::ContentOf(**p, i));
    }
    return files;
  }

  test::TempDir tmp_;
  fs::path shm_;
  fs::path plain_;
  pid_t pid_ = -1;
};

// One tool's command, run in the top folder of the mount and of the plain copy.
struct ToolRow {
  const char* name;
  const char* command;
  const char* neverSays = nullptr;  ///< a complaint the mount must not draw from the tool
};

// Shown by its command when a row fails.
void PrintTo(const ToolRow& row, std::ostream* os) { *os << row.command; }

class EverydayTool : public MountTools, public ::testing::WithParamInterface<ToolRow> {};

TEST_P(EverydayTool, EndsAsInAPlainFolder) {
  const ToolRow& row = GetParam();
  const auto plain = RunIn(plain_, row.command);
  ASSERT_EQ(plain.code, 0) << "the command fails on a plain folder too: " << plain.err;
  ASSERT_NO_FATAL_FAILURE(MountPack());
  const auto mounted = RunIn(mnt(), row.command);
  EXPECT_EQ(mounted.code, plain.code) << "in the mount: " << mounted.out << mounted.err;
  if (row.neverSays) {
    EXPECT_EQ(mounted.err.find(row.neverSays), std::string::npos) << mounted.err;
  }

  // Through the mount the names match whatever their case; in the pack they are lower-case.
  const Tree want = TreeBelow(plain_, true);
  const Tree seen = TreeBelow(mnt(), true);
  EXPECT_EQ(seen.files, want.files) << "the files seen through the mount";
  EXPECT_EQ(seen.folders, want.folders) << "the folders seen through the mount";
  EXPECT_EQ(ScratchEntries(), "") << "scratch files became entries";
  Unmount();
  EXPECT_EQ(PackFiles(), want.files) << "the pack after the unmount\n" << Log();
}

const ToolRow TOOL_ROWS[] = {
    {"SedInPlace", "sed -i s/a/b/ data/a.txt"},
    {"PerlInPlace", "perl -pi -e 's/a/b/' data/a.txt"},
    {"RsyncNewAndChangedFiles", "rsync -a \"$IN/sync/\" ./"},
    {"CpTreeWithCapitals", "cp -r \"$IN/NewMod\" data/"},
    {"MkdirThenRmdir", "mkdir NewMod && ls NewMod && rmdir NewMod"},
    {"MvChangingOnlyTheCase", "mv data/a.txt data/A.txt"},
    {"TarExtractsAModWithCapitals", "tar -xf \"$IN/mod.tar\"", "Cannot change ownership"},
    {"UnzipAMod", "unzip -q \"$IN/mod.zip\""},
    {"PythonWritesAScratchFileThenReplaces", "python3 \"$IN/replace.py\" data/config/game.ini"},
    {"TruncateToTenBytes", "truncate -s 10 data/a.txt"},
    {"TouchANameWithAPercentSign", "touch '50%.txt'"},
};

INSTANTIATE_TEST_SUITE_P(OnTheMount, EverydayTool, ::testing::ValuesIn(TOOL_ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

// vim, as a user runs it in a terminal: two saves of a file in the mount, the second after
// another program changed another entry of the pack, must both go through without vim's
// warning that the file changed since it was read; its swap file, backup and probe file
// never become entries.
class VimInTmux : public MountTools {
 protected:
  void TearDown() override {
    if (!tmux_.empty()) Tmux({"kill-server"});
    MountTools::TearDown();
  }
  test::RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-S", (tmp_ / "tmux.sock").string(), "-f", "/dev/null"});
    return test::RunProgram(args);
  }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "edit"}).out; }
  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "edit"});
    ASSERT_EQ(Tmux(keys).code, 0);
  }
  std::string tmux_;
};

TEST_F(VimInTmux, SavesTwiceWithoutWarningOrSwapEntries) {
  tmux_ = Which("tmux");
  const std::string vim = Which("vim");
  ASSERT_FALSE(tmux_.empty()) << "tmux is needed (scripts/setup-deps.sh installs it)";
  ASSERT_FALSE(vim.empty()) << "vim is needed (scripts/setup-deps.sh installs it)";
  ASSERT_NO_FATAL_FAILURE(MountPack());
  const fs::path file = mnt() / "data/a.txt";
  auto content = [&] { return test::ToText(test::ReadFile(file)); };
  const char* const WARNING = "changed since reading it";

  // No vimrc and no viminfo, but vim's own defaults: a swap file beside the file, a backup
  // while writing, the probe file 4913.
  const auto started = Tmux(
      {"new-session", "-d", "-s", "edit", "-x", "120", "-y", "40",
       "env HOME=" + tmp_.path().string() + " " + vim + " -u NONE -i NONE -N " + file.string()});
  ASSERT_EQ(started.code, 0) << started.err;
  ASSERT_TRUE(WaitFor([&] { return Screen().find("a cat sat") != std::string::npos; }))
      << "vim did not show the file:\n"
      << Screen();

  Keys({":s/cat/dog/", "Enter", ":w", "Enter"});
  ASSERT_TRUE(WaitFor([&] { return content() == "a dog sat on a mat\nand ran away\n"; }))
      << "the first save did not arrive:\n"
      << Screen() << Log();
  EXPECT_EQ(ScratchEntries(), "") << "while vim runs";

  // Another program changes another entry, and the clock moves on to a later second: neither
  // may make the saved file look changed to vim.
  const time_t saved = std::time(nullptr);
  test::WriteFile(tmp_ / "other.txt", "other\n");
  ASSERT_EQ(Zrk({"-q", "add", pack(), "..\\data\\other.txt", (tmp_ / "other.txt").string()}).code,
            0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(mnt() / "data/other.txt"); }))
      << "the mount did not show the other program's entry";
  ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) > saved + 1; }));

  Keys({":s/dog/cow/", "Enter", ":w", "Enter"});
  const std::string second = "a cow sat on a mat\nand ran away\n";
  WaitFor([&] { return content() == second || Screen().find(WARNING) != std::string::npos; });
  const bool warned = Screen().find(WARNING) != std::string::npos;
  EXPECT_FALSE(warned) << Screen();
  EXPECT_EQ(content(), second) << Screen();

  // Out of vim; after the warning, without writing, as a user who answers no would.
  if (warned)
    Keys({"n", "Enter", "Escape", ":q!", "Enter"});
  else
    Keys({"Escape", ":wq", "Enter"});
  EXPECT_TRUE(WaitFor([&] {
    return Tmux({"has-session", "-t", "edit"}).code != 0;
  })) << "vim did not end:\n"
      << Screen();
  Tmux({"kill-server"});  // vim holds files in the mount until it is gone
  EXPECT_EQ(ScratchEntries(), "") << "after vim ended";
  Unmount();
  const auto files = PackFiles();
  EXPECT_EQ(files.count("data/a.txt") ? files.at("data/a.txt") : "", second);
}

}  // namespace
}  // namespace zrk
