// zrk mount: the pack as a folder, read with ordinary tools and written through it. Each test
// mounts in the foreground as a child process and unmounts in its tear-down, whatever happened.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <thread>

#include "core/pack/Pack.h"
#include "support/Fixtures.h"
#include "support/Needs.h"
#include "support/SmallDisk.h"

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

Bytes Incompressible(size_t size, unsigned seed = 7) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Every regular file below `root`, by relative path, with its content.
std::map<std::string, Bytes> FilesBelow(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).string()] = test::ReadFile(e.path());
  return files;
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

class Mount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNoFuse(); !why.empty()) ZRK_SKIP_WITHOUT("fuse", why);
    fs::create_directory(dir());
    entries_ = {{"..\\data\\ui\\a.png", Incompressible(3000)},
                {"..\\data\\b.txt", test::ToBytes("bee")},
                {"..\\data\\\xD6\xD0\xCE\xC4.ini", test::ToBytes("[zh]")},
                {"..\\data\\empty.txt", {}},
                {"..\\readme.txt", test::ToBytes("read me")}};
  }
  void TearDown() override { Unmount(); }

  fs::path dir() const { return tmp_ / "mnt"; }
  std::string pack() const { return packPath_.empty() ? (tmp_ / "Data.zrk").string() : packPath_; }
  test::RunResult Zrk(std::vector<std::string> args) {
    args.insert(args.begin(), ZRK_BIN);
    return test::RunProgram(args);
  }
  std::string Log() const {
    const Bytes b = fs::exists(tmp_ / "mount.log") ? test::ReadFile(tmp_ / "mount.log") : Bytes();
    return test::ToText(b);
  }

  // Mounts the pack in the foreground and waits until the folder answers. A memory limit
  // (bytes of address space) makes the mount run short of memory where a test wants it to.
  void MountPack(std::vector<std::string> options = {}, rlim_t memoryLimit = 0) {
    if (!fs::exists(pack())) test::WritePackFile(pack(), entries_);
    std::vector<std::string> argv = {ZRK_BIN, "mount", "-f"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {pack(), dir().string()});
    const std::string log = (tmp_ / "mount.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, 2);
      if (memoryLimit) {
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      if (IsMounted(dir())) return;
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "zrk mount ended early: " << Log();
      }
    }
    FAIL() << "the folder was not mounted within 30 s: " << Log();
  }

  // Unmounts (lazily, so that nothing can hang) and waits for the mount process to end. A
  // mount whose process died no longer answers a stat, so the mount table is asked instead.
  void Unmount() {
    if (IsMounted(dir()) || InMountTable(dir()))
      test::RunProgram({FUSERMOUNT, "-u", "-z", dir().string()});
    if (pid_ <= 0) return;
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Unmounted from outside, the mount ends as a user's mount ends: exit status 0, and
        // nothing a sanitizer would report.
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

  // Waits for the mount process, told to end, and returns its wait status; one that has not
  // ended within 30 s is killed and counts as a failure.
  int EndedMount() {
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        EXPECT_EQ(test::SanitizerReport(Log()), "") << Log();
        return status;
      }
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ADD_FAILURE() << "the mount process did not end when told to";
    return status;
  }

  // Runs `zrk mount` as a user does, into the background, with its standard output and error
  // in one pipe as `out=$(zrk mount P M 2>&1)` has them, and XDG_STATE_HOME set to `state`.
  // Returns what the pipe carried. The command must return, and the pipe reach its end, within
  // 30 s: a mount in the background that kept either would leave the caller waiting.
  std::string MountInBackground(const fs::path& state) {
    if (!fs::exists(pack())) test::WritePackFile(pack(), entries_);
    std::vector<std::string> argv = {ZRK_BIN, "mount", pack(), dir().string()};
    std::vector<std::string> env = {"XDG_STATE_HOME=" + state.string()};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_STATE_HOME=")) env.push_back(*e);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::string text;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
      pollfd p = {out[0], POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (::poll(&p, 1, int(std::max<int64_t>(left.count(), 1))) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n > 0)
        text.append(buf, size_t(n));
      else
        ended = n == 0 || errno != EINTR;
    }
    ::close(out[0]);
    int status = 0;
    bool returned = false;
    while (!(returned = ::waitpid(pid, &status, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    if (!returned) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(returned) << "zrk mount did not return: " << text;
    EXPECT_TRUE(ended) << "the output was still held 30 s later: " << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
  }

  // The pack's entries by name and content, read with the library after the mount is gone.
  std::map<std::string, Bytes> PackContents() {
    std::map<std::string, Bytes> got;
    auto p = Pack::Open(pack(), OpenMode::ReadOnly);
    EXPECT_TRUE(p.ok());
    if (!p) return got;
    for (size_t i = 1; i <= (*p)->Entries().Size(); ++i)
      got[std::string((*p)->Entries().Name(i))] = test::ContentOf(**p, i);
    return got;
  }

  test::TempDir tmp_;
  std::string packPath_;
  std::vector<std::pair<std::string, Bytes>> entries_;
  pid_t pid_ = -1;
};

// Opens, writes and closes a file through the mount; returns errno of the failing step, or 0.
int WriteThrough(const fs::path& path, const Bytes& content, int flags = O_TRUNC) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
  if (fd < 0) return errno;
  if (!content.empty() && ::write(fd, content.data(), content.size()) != ssize_t(content.size())) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

TEST_F(Mount, ShowsEntriesAsFiles) {
  // A name that would climb out of the folder is not shown, and where two entries take one
  // path the later one is, as unpack does.
  entries_.push_back({"..\\..\\escape.txt", test::ToBytes("no")});
  entries_.push_back({"..\\data\\b.txt", test::ToBytes("later bee")});
  entries_.push_back({"..\\data\\ui\\a.png\\under.txt", test::ToBytes("needs a.png as a folder")});
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(Log().find("3 entries are not shown"), std::string::npos) << Log();

  ASSERT_EQ(Zrk({"unpack", pack(), "-o", (tmp_ / "unpacked").string()}).code, 1);
  const auto unpacked = FilesBelow(tmp_ / "unpacked");
  EXPECT_EQ(FilesBelow(dir()), unpacked);
  EXPECT_EQ(test::ToText(unpacked.at("data/b.txt")), "later bee");

  // find sees the same paths; cp -r copies the same bytes; sizes are the unpacked sizes.
  const auto found = test::RunProgram({"/usr/bin/find", dir().string(), "-type", "f"});
  EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), long(unpacked.size()));
  ASSERT_EQ(
      test::RunProgram({"/bin/cp", "-r", dir().string() + "/.", (tmp_ / "copy").string()}).code, 0);
  EXPECT_EQ(FilesBelow(tmp_ / "copy"), unpacked);
  EXPECT_EQ(fs::file_size(dir() / "data/ui/a.png"), 3000u);
  EXPECT_TRUE(fs::is_directory(dir() / "data/ui"));
}

TEST_F(Mount, RefusesAFolderThatHoldsThePack) {
  // The mount would look up its own pack through itself and never answer.
  test::WritePackFile(pack(), entries_);
  fs::create_directory_symlink(tmp_.path(), tmp_ / "link");
  for (const fs::path& folder : {dir() / "..", tmp_ / "link"}) {
    const auto r = Zrk({"mount", pack(), folder.string()});
    if (r.code == 0) test::RunProgram({FUSERMOUNT, "-u", "-z", tmp_.path().string()});
    EXPECT_EQ(r.code, 1) << folder;
    EXPECT_NE(r.err.find("lies inside it"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(InMountTable(tmp_.path()));
}

TEST_F(Mount, DamagedBodyReadsAsIoError) {
  test::WritePackFile(pack(), entries_);
  {
    // Spoil the stream of a.png in the middle of its body.
    auto p = Pack::Open(pack(), OpenMode::ReadOnly);
    ASSERT_TRUE(p.ok());
    const PackEntry e = (*p)->Entries().At(1);
    const int fd = ::open(pack().c_str(), O_WRONLY);
    const Bytes junk(64, 0xEE);
    ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), e.bodyOffset + e.storedSize / 2), 64);
    ::close(fd);
  }
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open((dir() / "data/ui/a.png").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[4096];
    EXPECT_EQ(::read(fd, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);
  }
  const std::string log = Log();
  const size_t first = log.find("data/ui/a.png");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("data/ui/a.png", first + 1), std::string::npos) << "named once: " << log;
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/b.txt")), "bee");
}

TEST_F(Mount, RunningOutOfMemoryFailsOneRequestNotTheMount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than the limit";
#endif
  // 48 MiB of zeros pack into a few kilobytes, but do not fit the mount's 32 MiB.
  entries_.push_back({"..\\data\\zeros.bin", Bytes(size_t(48) << 20)});
  MountPack({}, rlim_t(32) << 20);
  ASSERT_FALSE(HasFatalFailure());
  errno = 0;
  const int fd = ::open((dir() / "data/zeros.bin").c_str(), O_RDONLY);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, ENOMEM);
  if (fd >= 0) ::close(fd);
  EXPECT_NE(Log().find("cannot open data/zeros.bin: out of memory"), std::string::npos) << Log();
  // The mount still serves everything else.
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/b.txt")), "bee");
  EXPECT_EQ(WriteThrough(dir() / "data/new.txt", test::ToBytes("new")), 0);
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/new.txt")), "new");
}

TEST_F(Mount, RunningOutOfMemoryOnAnotherProgramsChangeKeepsTheMount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than the limit";
#endif
  // Another program puts a pack with more names than the mount's memory holds in place of this
  // one, then puts the old one back. Meanwhile the mount goes on, and fails what it cannot
  // show with ENOMEM rather than showing part of the pack; a file written through it all along
  // is saved. Memory runs out reading the larger packs, or building their folders.
  for (const int names : {40000, 60000, 200000}) {
    SCOPED_TRACE(names);
    MountPack({}, rlim_t(32) << 20);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path made = dir() / ("data/new-" + std::to_string(names) + ".txt");
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "kept", 4), 4);
    std::vector<std::pair<std::string, Bytes>> many;
    for (int k = 0; k < names; ++k)
      many.push_back({"..\\many\\a-name-long-enough-to-take-room-" + std::to_string(k), {}});
    const std::string bigger = (tmp_ / "bigger.zrk").string(),
                      saved = (tmp_ / "saved.zrk").string();
    test::WritePackFile(bigger, many);
    ASSERT_EQ(::link(pack().c_str(), saved.c_str()), 0);
    ASSERT_EQ(::rename(bigger.c_str(), pack().c_str()), 0);
    for (int ask = 0; ask < 2; ++ask) {  // the first one may be what ran out of memory
      struct stat st;
      errno = 0;
      const int shown = ::stat((dir() / "many").c_str(), &st);
      // A pack that cannot be read at all (its directory does not fit) leaves the old one
      // shown whole, and says so.
      const bool oldKept =
          errno == ENOENT && Log().find("cannot read " + pack() + " again") != std::string::npos;
      EXPECT_TRUE(shown == 0 || errno == ENOMEM || oldKept) << std::strerror(errno) << Log();
    }
    ASSERT_EQ(::rename(saved.c_str(), pack().c_str()), 0);
    EXPECT_EQ(::close(fd), 0) << std::strerror(errno) << "; " << Log();
    EXPECT_EQ(test::ToText(test::ReadFile(made)), "kept");
    EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/b.txt")), "bee");
    Unmount();
    EXPECT_EQ(test::ToText(PackContents()["..\\data\\new-" + std::to_string(names) + ".txt"]),
              "kept");
  }
}

TEST_F(Mount, WritesBecomeEntriesWhenFilesClose) {
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path d = dir();
  const Bytes big = Incompressible(300 * 1024, 3);
  test::WriteFile(tmp_ / "big.bin", big);
  // cp of a new file, and of one over an existing entry.
  ASSERT_EQ(
      test::RunProgram({"/bin/cp", (tmp_ / "big.bin").string(), (d / "data/big.bin").string()})
          .code,
      0);
  EXPECT_EQ(WriteThrough(d / "readme.txt", test::ToBytes("new text")), 0);
  // An editor's save: a new file, then renamed over the old one.
  EXPECT_EQ(WriteThrough(d / "data/.b.txt.swp", test::ToBytes("edited bee")), 0);
  EXPECT_EQ(::rename((d / "data/.b.txt.swp").c_str(), (d / "data/b.txt").c_str()), 0);
  // A new folder with a file; rm; mv of a file and of a folder.
  ASSERT_EQ(::mkdir((d / "mods").c_str(), 0755), 0);
  EXPECT_TRUE(fs::is_directory(d / "mods")) << "an empty new folder stays";
  EXPECT_EQ(WriteThrough(d / "mods/m.txt", test::ToBytes("mod")), 0);
  EXPECT_EQ(::unlink((d / "data/empty.txt").c_str()), 0);
  EXPECT_EQ(::rename((d / "mods/m.txt").c_str(), (d / "mods/n.txt").c_str()), 0);
  EXPECT_EQ(::rename((d / "data/ui").c_str(), (d / "mods/ui2").c_str()), 0);
  EXPECT_FALSE(fs::exists(d / "data/ui"));
  EXPECT_EQ(::rmdir((d / "mods").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  ASSERT_EQ(::mkdir((d / "gone").c_str(), 0755), 0);
  EXPECT_EQ(::rmdir((d / "gone").c_str()), 0);
  // Read back through the mount before it goes.
  EXPECT_EQ(test::ReadFile(d / "data/big.bin"), big);
  EXPECT_EQ(test::ToText(test::ReadFile(d / "data/b.txt")), "edited bee");
  EXPECT_FALSE(fs::exists(d / "data/.b.txt.swp"));
  Unmount();

  EXPECT_EQ(Zrk({"verify", pack()}).code, 0);
  const std::map<std::string, Bytes> want = {
      {"..\\data\\ui\\a.png", {}},  // checked below: moved
      {"..\\data\\b.txt", test::ToBytes("edited bee")},
      {"..\\data\\\xD6\xD0\xCE\xC4.ini", test::ToBytes("[zh]")},
      {"..\\readme.txt", test::ToBytes("new text")},
      {"..\\data\\big.bin", big},
      {"..\\mods\\n.txt", test::ToBytes("mod")},
      {"..\\mods\\ui2\\a.png", entries_[0].second},
  };
  auto got = PackContents();
  EXPECT_EQ(got.size(), 6u);
  for (const auto& [name, content] : want) {
    if (name == "..\\data\\ui\\a.png") {
      EXPECT_FALSE(got.count(name));
      continue;
    }
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_EQ(got[name], content) << name;
  }
  EXPECT_EQ(Zrk({"cat", pack(), "mods/ui2/a.png"}).out, test::ToText(entries_[0].second));
}

TEST_F(Mount, RefusesWhatAPackCannotHold) {
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path d = dir();
  struct Case {
    std::string name;
    int err;
  } cases[] = {
      {"tab\there.txt", EINVAL},         // control character
      {"\xF0\x9F\x98\x80.txt", EINVAL},  // no GBK form
      {"back\\slash.txt", EINVAL},       // would be the file slash.txt in a folder back
      {std::string(253, 'x'),
       ENAMETOOLONG},  // ..\data\ and 253 bytes: one more than a record holds
  };
  for (const Case& c : cases) {
    errno = 0;
    const int fd = ::open((d / "data" / c.name).c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(fd, -1) << c.name;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(errno, c.err) << c.name;
    EXPECT_EQ(::mkdir((d / "data" / c.name).c_str(), 0755), -1) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
  }
  EXPECT_NE(Log().find("backslash"), std::string::npos) << Log();
  const std::string file = (d / "data/b.txt").string();
  EXPECT_EQ(::chmod(file.c_str(), 0600), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::chown(file.c_str(), 1, 1), -1);
  EXPECT_EQ(errno, EPERM);
  // What changes nothing is accepted, as on a file system without owners (tar -x, cp -p).
  EXPECT_EQ(::chmod(file.c_str(), 0644), 0) << std::strerror(errno);
  EXPECT_EQ(::chown(file.c_str(), ::getuid(), ::getgid()), 0) << std::strerror(errno);
  EXPECT_EQ(::symlink("b.txt", (d / "data/link").c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::link(file.c_str(), (d / "data/hard").c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(test::RunProgram({"/usr/bin/touch", file}).code, 0) << "setting times is accepted";
  Unmount();
  EXPECT_EQ(PackContents().size(), entries_.size()) << "nothing was written";
}

TEST_F(Mount, ANameThatDiffersOnlyInLetterCaseIsThatFile) {
  // The game's own names keep their capitals; on its Windows any spelling is the same file.
  entries_.push_back({"..\\data\\Upper.TXT", test::ToBytes("game")});
  entries_.push_back({"..\\Mods\\a.png", test::ToBytes("mod")});
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path d = dir();
  EXPECT_EQ(test::ToText(test::ReadFile(d / "DATA/upper.txt")), "game");
  EXPECT_EQ(WriteThrough(d / "data/upper.txt", test::ToBytes("mine")), 0) << "opened, not made";
  // mv that changes only the case: the same file, nothing changes.
  EXPECT_EQ(test::RunProgram(
                {"/bin/mv", (d / "data/Upper.TXT").string(), (d / "data/upper.txt").string()})
                .code,
            0);
  // mkdir and cp with capitals, as a mod's files come.
  ASSERT_EQ(::mkdir((d / "NewMod").c_str(), 0755), 0) << std::strerror(errno);
  EXPECT_EQ(WriteThrough(d / "NewMod/Credits.TXT", test::ToBytes("thanks")), 0);
  EXPECT_EQ(test::ToText(test::ReadFile(d / "newmod/credits.txt")), "thanks");
  EXPECT_TRUE(fs::exists(d / "newmod/credits.txt"));
  Unmount();

  auto got = PackContents();
  EXPECT_EQ(got.size(), entries_.size() + 1);
  EXPECT_EQ(test::ToText(got["..\\data\\Upper.TXT"]), "mine");
  EXPECT_EQ(test::ToText(got["..\\newmod\\credits.txt"]), "thanks");
  EXPECT_EQ(test::ToText(got["..\\data\\b.txt"]), "bee");
}

TEST_F(Mount, SeesOtherProgramsAndKeepsTheirChanges) {
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  test::WriteFile(tmp_ / "new.txt", "from outside");
  ASSERT_EQ(Zrk({"add", pack(), "data/new.txt", (tmp_ / "new.txt").string()}).code, 0);
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/new.txt")), "from outside");

  // A write prepared before another program replaced the same entry is not saved. The other
  // program's replace runs in this process: a child process would inherit the open file, and
  // its exit would close, and so save, it first.
  const int fd = ::open((dir() / "data/b.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "mine", 4), 4);
  {
    auto other = Pack::Open(pack());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->RewriteEntryBody(2, test::ToBytes("theirs")).ok());
  }
  const Bytes before = test::ReadFile(pack());
  EXPECT_EQ(::close(fd), -1);
  EXPECT_EQ(errno, ESTALE);
  EXPECT_NE(Log().find("changed by another program"), std::string::npos) << Log();
  EXPECT_EQ(test::ReadFile(pack()), before);
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/b.txt")), "theirs");
}

TEST_F(Mount, ShowsAnotherProgramsChangesToWhatWasReadBefore) {
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  // Everything read once: the kernel now holds names, sizes, pages and folder listings.
  const auto before = FilesBelow(dir());
  ASSERT_EQ(test::ToText(before.at("data/b.txt")), "bee");
  struct stat st;
  ASSERT_EQ(::stat((dir() / "readme.txt").c_str(), &st), 0);

  const std::string longer = (tmp_ / "longer.txt").string();
  test::WriteFile(longer, "a longer bee than before");
  ASSERT_EQ(Zrk({"replace", pack(), "data/b.txt", longer}).code, 0);
  ASSERT_EQ(Zrk({"rm", pack(), "readme.txt"}).code, 0);
  ASSERT_EQ(Zrk({"add", pack(), "data/ui/new.png", longer}).code, 0);
  ASSERT_EQ(Zrk({"mv", pack(), "data/empty.txt", "data/moved.txt"}).code, 0);

  ASSERT_EQ(::stat((dir() / "data/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 24);
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/b.txt")), "a longer bee than before");
  EXPECT_NE(::stat((dir() / "readme.txt").c_str(), &st), 0);
  std::vector<std::string> names;
  for (const auto& [name, content] : FilesBelow(dir())) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"data/b.txt", "data/moved.txt", "data/ui/a.png",
                                      "data/ui/new.png", "data/\xE4\xB8\xAD\xE6\x96\x87.ini"}));
  // A name that another program removed can be made again at once.
  EXPECT_EQ(WriteThrough(dir() / "readme.txt", test::ToBytes("again")), 0);
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "readme.txt")), "again");
  EXPECT_EQ(test::ToText(PackContents()["..\\readme.txt"]), "again");

  // A change that keeps the file's size and the pack's time (as one within a tick of the
  // clock does) shows too: the kernel's pages of the file are dropped, not only checked
  // against its size and time.
  ASSERT_EQ(test::ToText(test::ReadFile(dir() / "data/b.txt")), "a longer bee than before");
  struct stat seen;
  ASSERT_EQ(::stat(pack().c_str(), &seen), 0);
  {
    auto other = Pack::Open(pack());
    ASSERT_TRUE(other.ok());
    const EntryTable& table = (*other)->Entries();
    size_t b = 0;
    for (size_t i = 1; i <= table.Size(); ++i)
      if (table.Name(i) == "..\\data\\b.txt") b = i;
    ASSERT_NE(b, 0u);
    ASSERT_TRUE((*other)->RewriteEntryBody(b, test::ToBytes("A LONGER BEE THAN BEFORE")).ok());
  }
  const timespec times[2] = {seen.st_atim, seen.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, pack().c_str(), times, 0), 0);
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "data/b.txt")), "A LONGER BEE THAN BEFORE");
}

TEST_F(Mount, ListsALargeFolderWholeAPieceAtATime) {
  // Far more names than one listing request holds, so that the folder is listed in pieces.
  std::set<std::string> expected;
  for (int k = 0; k < 3000; ++k) {
    const std::string name = "file-with-a-rather-long-name-" + std::to_string(k) + ".txt";
    entries_.push_back({"..\\many\\" + name, test::ToBytes(name)});
    expected.insert(name);
  }
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  auto listed = [&](const std::function<void()>& meanwhile = {}) {
    std::multiset<std::string> names;
    for (const auto& e : fs::directory_iterator(dir() / "many")) {
      names.insert(e.path().filename().string());
      if (meanwhile && names.size() == 1) meanwhile();
    }
    return names;
  };
  // Another program removes an entry that comes before these in the pack while the folder is
  // being listed: the folders are built anew, and the listing goes on where it was.
  EXPECT_EQ(listed([&] {
              auto other = Pack::Open(pack());
              ASSERT_TRUE(other.ok());
              ASSERT_TRUE((*other)->RemoveEntries({1}).ok());
            }),
            std::multiset<std::string>(expected.begin(), expected.end()));
  for (int round = 0; round < 2; ++round)  // the second one from what the kernel kept
    EXPECT_EQ(listed(), std::multiset<std::string>(expected.begin(), expected.end()));
  // A file made and still open is listed after the entries; once saved, it is an entry.
  const int fd = ::open((dir() / "many/zz-new.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  expected.insert("zz-new.txt");
  EXPECT_EQ(listed(), std::multiset<std::string>(expected.begin(), expected.end()));
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(listed(), std::multiset<std::string>(expected.begin(), expected.end()));
}

TEST_F(Mount, KeepsWhatTheKernelHoldsRightThroughItsOwnChanges) {
  // A second entry of b.txt's path hides the first, so that every removal or rename through
  // the mount builds the folders anew, as another program's change does.
  entries_.push_back({"..\\data\\b.txt", test::ToBytes("second bee")});
  // Names long enough that the folder's listing takes several reads of a directory.
  for (int k = 0; k < 600; ++k)
    entries_.push_back(
        {"..\\many\\file-with-a-name-long-enough-to-fill-a-listing-" + std::to_string(k) + ".txt",
         test::ToBytes(std::to_string(k))});
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path d = dir();
  ASSERT_EQ(FilesBelow(d).size(), 605u);  // the kernel now holds every name, size and listing

  // A reader that opened the file before a save through the mount reads what was saved.
  const int reader = ::open((d / "data/b.txt").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  char buf[64];
  ASSERT_EQ(::pread(reader, buf, sizeof buf, 0), 10);
  EXPECT_EQ(WriteThrough(d / "data/b.txt", test::ToBytes("third bee, longer")), 0);
  EXPECT_EQ(::pread(reader, buf, sizeof buf, 0), 17);
  EXPECT_EQ(std::string(buf, 17), "third bee, longer");
  ::close(reader);

  // Renamed away, the file shows under its new name, and the entry it hid under the old one.
  ASSERT_EQ(::rename((d / "data/b.txt").c_str(), (d / "data/c.txt").c_str()), 0);
  EXPECT_EQ(test::ToText(test::ReadFile(d / "data/c.txt")), "third bee, longer");
  EXPECT_EQ(test::ToText(test::ReadFile(d / "data/b.txt")), "bee");

  // Removing each name as it is listed (as rm -r does) lists every name once, and the folder
  // stays, empty, until it is removed itself; its name can be made again then.
  DIR* listing = ::opendir((d / "many").c_str());
  ASSERT_NE(listing, nullptr);
  std::multiset<std::string> listed;
  while (const dirent* e = ::readdir(listing)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    listed.insert(name);
    EXPECT_EQ(::unlink((d / "many" / name).c_str()), 0) << name << ": " << std::strerror(errno);
  }
  ::closedir(listing);
  EXPECT_EQ(listed.size(), 600u);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 600u);
  EXPECT_TRUE(fs::is_directory(d / "many"));
  EXPECT_TRUE(fs::is_empty(d / "many"));
  EXPECT_EQ(::rmdir((d / "many").c_str()), 0);
  EXPECT_FALSE(fs::exists(d / "many"));
  EXPECT_EQ(::mkdir((d / "many").c_str(), 0755), 0);

  // rm -r of a tree: its files, then its folders from the bottom up.
  const auto rm = test::RunProgram({"/bin/rm", "-r", (d / "data").string()});
  EXPECT_EQ(rm.code, 0) << rm.err;
  EXPECT_FALSE(fs::exists(d / "data"));
  Unmount();
  std::vector<std::string> left;
  for (const auto& [name, content] : PackContents()) left.push_back(name);
  EXPECT_EQ(left, std::vector<std::string>{"..\\readme.txt"});
}

TEST_F(Mount, AReaderOfARemovedFileKeepsReadingItsContent) {
  // A program that holds a file open reads that file to its end, whatever then takes its
  // name: the name removed and made again, or another file renamed over it (an editor's
  // save), and that file saved once more.
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path b = dir() / "data/b.txt";
  const fs::path other = dir() / "data/other.txt";
  struct Case {
    const char* how;
    std::function<void()> replace;
  } cases[] = {
      {"removed and made again",
       [&] {
         EXPECT_EQ(::unlink(b.c_str()), 0);
         EXPECT_EQ(WriteThrough(b, test::ToBytes("made again")), 0);
       }},
      {"renamed over, then saved",
       [&] {
         EXPECT_EQ(WriteThrough(other, test::ToBytes("renamed over")), 0);
         EXPECT_EQ(::rename(other.c_str(), b.c_str()), 0);
         EXPECT_EQ(WriteThrough(b, test::ToBytes("saved after")), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string before = test::ToText(test::ReadFile(b));
    const int reader = ::open(b.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    c.replace();
    char buf[64];
    const ssize_t n = ::pread(reader, buf, sizeof buf, 0);
    ::close(reader);
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), before);
  }
}

TEST_F(Mount, AFileStillBeingMadeRenamedOverAnotherWinsOverThatFilesWriter) {
  // An editor renames its new file over b.txt before closing it, while another program still
  // writes the old b.txt: that program's file has no name any more, and what it writes is
  // not saved over the editor's.
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path b = dir() / "data/b.txt", made = dir() / "data/b.txt.new";
  const int old = ::open(b.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(old, 0);
  ASSERT_EQ(::write(old, "old writer", 10), 10);
  const int editor = ::open(made.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(editor, 0);
  ASSERT_EQ(::write(editor, "editor", 6), 6);
  ASSERT_EQ(::rename(made.c_str(), b.c_str()), 0);
  EXPECT_EQ(::close(old), 0);
  EXPECT_EQ(::close(editor), 0) << std::strerror(errno);
  EXPECT_EQ(test::ToText(test::ReadFile(b)), "editor");
  Unmount();
  EXPECT_EQ(test::ToText(PackContents()["..\\data\\b.txt"]), "editor");
}

TEST_F(Mount, RecoversWhenThePackChangesUnderAnOpen) {
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path b = dir() / "data/b.txt";
  // Whether the open below goes through the table the mount held before (a look at the pack's
  // size and time stands in for a full check for a few milliseconds) depends on the timing;
  // the model's own test drives that path for certain. Here: the right content either way.
  struct stat seen;
  ASSERT_EQ(::stat(b.c_str(), &seen), 0);
  ASSERT_EQ(::stat(pack().c_str(), &seen), 0);
  // Another program removes readme.txt within one tick of the clock: the pack keeps its size
  // and time, and only its table tells. The open reads the body through a stale table.
  {
    auto other = Pack::Open(pack());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->RemoveEntries({5}).ok());
  }
  const timespec times[2] = {seen.st_atim, seen.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, pack().c_str(), times, 0), 0);
  const int fd = ::open(b.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[16];
  EXPECT_EQ(::read(fd, buf, sizeof buf), 3) << std::strerror(errno);
  EXPECT_EQ(std::string(buf, 3), "bee");
  ::close(fd);
  EXPECT_EQ(test::ToText(test::ReadFile(b)), "bee");
  EXPECT_FALSE(fs::exists(dir() / "readme.txt"));
}

TEST_F(Mount, EndingWithFilesOpenSavesThemOrNamesThem) {
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  // Two files written but not closed when the mount is told to end: a new one, and b.txt,
  // which another program changes meanwhile, so that it cannot be saved.
  const int made = ::open((dir() / "data/new.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  const int edited = ::open((dir() / "data/b.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(made, 0);
  ASSERT_GE(edited, 0);
  ASSERT_EQ(::write(made, "kept", 4), 4);
  ASSERT_EQ(::write(edited, "mine", 4), 4);
  {
    auto other = Pack::Open(pack());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->RewriteEntryBody(2, test::ToBytes("theirs")).ok());
  }
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = EndedMount();
  ::close(made);
  ::close(edited);
  Unmount();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "a lost file is no success";
  const std::string log = Log();
  EXPECT_NE(log.find("data/new.txt was still open when the folder was unmounted; what was "
                     "written to it is saved"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("not saved: data/b.txt was still open"), std::string::npos) << log;
  auto got = PackContents();
  EXPECT_EQ(test::ToText(got["..\\data\\new.txt"]), "kept");
  EXPECT_EQ(test::ToText(got["..\\data\\b.txt"]), "theirs");

  // With nothing lost, ending the mount is a success.
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const int open = ::open((dir() / "data/b.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(open, 0);
  ASSERT_EQ(::write(open, "last", 4), 4);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  status = EndedMount();
  ::close(open);
  Unmount();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
  EXPECT_EQ(test::ToText(PackContents()["..\\data\\b.txt"]), "last");
}

// True once process `pid` waits in the kernel for the mount to answer it.
bool WaitsForTheMount(pid_t pid) {
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    const std::string wchan =
        test::ToText(test::ReadFile("/proc/" + std::to_string(pid) + "/wchan"));
    if (wchan == "request_wait_answer") return true;
  }
  return false;
}

TEST_F(Mount, EndsBySignalWhileAProgramWaitsInAFolderWhoseNameItDrops) {
  // A program's look-up in data/ waits behind a save that waits for another program's lock.
  // That program removes data/b.txt meanwhile, and the mount is told to end. The save then
  // finds b.txt gone, and the kernel must drop its name, which waits for data/, which the
  // look-up holds: the look-up must still be answered, or neither the program nor the mount
  // can ever end.
  ::setenv("ZRK_LOCK_WAIT", "60", 1);  // the save waits for the lock as long as it is kept
  MountPack();
  ::unsetenv("ZRK_LOCK_WAIT");
  ASSERT_FALSE(HasFatalFailure());
  const fs::path d = dir();
  struct stat st;
  ASSERT_EQ(::stat((d / "data/b.txt").c_str(), &st), 0);  // the kernel holds the name
  // Each program stops before the step that waits; both are made before the lock is taken,
  // since a lock is shared with the programs made while it is held. Whatever happens, none
  // is left behind.
  std::vector<pid_t> children;
  struct Reap {
    std::vector<pid_t>& pids;
    ~Reap() {
      for (const pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reap{children};
  auto child = [&](const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::kill(::getpid(), SIGSTOP);
      body();
      ::_exit(0);
    }
    children.push_back(pid);
    ::waitpid(pid, nullptr, WUNTRACED);
    return pid;
  };
  const int fd = ::open((d / "readme.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const pid_t saver = child([&] {
    (void)!::write(fd, "new", 3);
    ::fsync(fd);
  });
  const pid_t looker = child([&] {
    struct stat s;
    (void)::stat((d / "data/zzz").c_str(), &s);
  });
  ::close(fd);  // the saver holds the file open
  auto other = Pack::Open(pack(), OpenMode::Exclusive);
  ASSERT_TRUE(other.ok());
  // Where the kernel does not say where a process waits, the scene cannot be set up.
  ::kill(saver, SIGCONT);
  if (!WaitsForTheMount(saver))
    ZRK_SKIP_WITHOUT("wchan", "/proc/PID/wchan does not show the save waiting for the mount");
  ::kill(looker, SIGCONT);
  if (!WaitsForTheMount(looker))
    ZRK_SKIP_WITHOUT("wchan", "/proc/PID/wchan does not show the look-up waiting for the mount");
  ASSERT_TRUE((*other)->RemoveEntries({2}).ok());
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  (*other).reset();  // the save goes on

  // The mount ends, and the look-up is answered. A mount that cannot end is freed by killing
  // the look-up, the only way out.
  int status = 0;
  bool ended = false;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       !ended && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
    ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
  EXPECT_TRUE(ended) << "the mount did not end";
  if (!ended) {
    ::kill(looker, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
  EXPECT_EQ(::waitpid(looker, &status, 0), looker);
  EXPECT_TRUE(WIFEXITED(status)) << "the look-up was answered";
  std::erase(children, looker);  // reaped; the saver is, at the end
  Unmount();
  EXPECT_EQ(PackContents().count("..\\data\\b.txt"), 0u);
}

TEST_F(Mount, KilledMountLosesNoSavedFile) {
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  // A writer saves file after file; the mount is killed while it writes.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(report[0]);
    for (int i = 0; i < 400; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      if (WriteThrough(dir() / "data" / name, Incompressible(64 * 1024, unsigned(i))) != 0) break;
      const uint8_t n = uint8_t(i);
      (void)!::write(report[1], &n, 1);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int saved = 0;
  uint8_t n;
  while (saved < 5 && ::read(report[0], &n, 1) == 1) ++saved;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  while (::read(report[0], &n, 1) == 1) ++saved;
  ::close(report[0]);
  ::waitpid(writer, nullptr, 0);
  Unmount();

  EXPECT_EQ(Zrk({"verify", pack()}).code, 0);
  auto got = PackContents();
  for (const auto& [name, content] : entries_) EXPECT_EQ(got[name], content) << name;
  for (int i = 0; i < saved; ++i) {
    const std::string name = "..\\data\\f" + std::to_string(i) + ".bin";
    ASSERT_TRUE(got.count(name)) << name << " was closed without an error";
    EXPECT_EQ(got[name], Incompressible(64 * 1024, unsigned(i))) << name;
  }
  // The file being written when the mount died is either whole or absent.
  const std::string next = "..\\data\\f" + std::to_string(saved) + ".bin";
  if (got.count(next)) {
    EXPECT_EQ(got[next], Incompressible(64 * 1024, unsigned(saved)));
  }
}

TEST_F(Mount, FullDiskFailsTheCloseAndKeepsThePack) {
  test::SmallDisk disk(512);
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  packPath_ = (disk / "Data.zrk").string();
  // Room after the directory, so that an add need not move a body to make room for its record.
  test::WritePackFile(pack(), entries_, 4 * 304);
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const Bytes before = test::ReadFile(pack());
  EXPECT_EQ(WriteThrough(dir() / "data/huge.bin", Incompressible(900 * 1024)), ENOSPC);
  EXPECT_EQ(WriteThrough(dir() / "data/b.txt", Incompressible(900 * 1024)), ENOSPC);
  EXPECT_EQ(test::ReadFile(pack()), before);
  EXPECT_FALSE(fs::exists(dir() / "data/huge.bin"));
  Unmount();
  EXPECT_EQ(Zrk({"verify", pack()}).code, 0);
}

TEST_F(Mount, RunsInTheBackgroundUntilUmount) {
  test::WritePackFile(pack(), entries_);
  // What the command prints goes to a file here.
  const std::string command = std::string("exec '") + ZRK_BIN + "' mount -o ro,cache=1M '" +
                              pack() + "' '" + dir().string() + "' 2>'" +
                              (tmp_ / "mount.log").string() + "'";
  ASSERT_EQ(test::RunProgram({"/bin/sh", "-c", command}).code, 0) << Log();
  ASSERT_TRUE(IsMounted(dir())) << "mounted once the command returns";
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "readme.txt")), "read me");
  EXPECT_EQ(::open((dir() / "readme.txt").c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(Zrk({"umount", dir().string()}).code, 0);
  EXPECT_FALSE(IsMounted(dir()));
  EXPECT_EQ(Zrk({"mount", "-o", "cache=lots", pack(), dir().string()}).code, 2);
}

TEST_F(Mount, InTheBackgroundLetsGoOfItsCallerAndLogsToAFile) {
  // What is said before the folder is ready reaches the caller; the mount in the background
  // keeps none of the caller's output, and what it says later goes to the log file, with the
  // folder.
  entries_.push_back({"..\\..\\escape.txt", test::ToBytes("no")});
  const fs::path state = tmp_ / "state";
  const std::string said = MountInBackground(state);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(said.find("1 entry is not shown"), std::string::npos) << said;
  ASSERT_TRUE(IsMounted(dir())) << said;
  EXPECT_EQ(test::ToText(test::ReadFile(dir() / "readme.txt")), "read me");

  // A save refused: another program replaced the entry before the close. It runs in this
  // process, since a child would inherit the open file and save it by its exit.
  const int fd = ::open((dir() / "data/b.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "mine", 4), 4);
  {
    auto other = Pack::Open(pack());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->RewriteEntryBody(2, test::ToBytes("theirs")).ok());
  }
  EXPECT_EQ(::close(fd), -1);
  EXPECT_EQ(errno, ESTALE);
  const fs::path logFile = state / "zrk" / "mount.log";
  std::string log;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    log = fs::exists(logFile) ? test::ToText(test::ReadFile(logFile)) : "";
    if (log.find("changed by another program") != std::string::npos) break;
  }
  const size_t line = log.find("changed by another program");
  ASSERT_NE(line, std::string::npos) << log;
  const size_t start = log.rfind('\n', line) + 1;  // npos + 1: the first line
  EXPECT_NE(log.substr(start, line - start).find(dir().string() + ": "), std::string::npos) << log;
  EXPECT_EQ(log.find("escape.txt"), std::string::npos) << "said to the caller only: " << log;
  EXPECT_EQ(Zrk({"umount", dir().string()}).code, 0);
}

TEST_F(Mount, CommandsRefuseToReadThroughAMountOfTheirOwnPack) {
  // sync holds the pack's lock while it reads the folder, and the mount answers only once it
  // has that lock: each read would wait until one of them gives up; create would make the pack
  // anew from what its own mount shows. What lies inside a mount of the pack itself, or holds
  // one, is refused at once, by the file it shows whatever its name. diff and add read through
  // the mount without waiting for it, and another pack's mount is read.
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const std::string other = (tmp_ / "Other.zrk").string(), link = (tmp_ / "Link.zrk").string();
  fs::copy_file(pack(), other);
  ASSERT_EQ(::link(pack().c_str(), link.c_str()), 0);
  const std::string d = dir().string(), data = (dir() / "data").string(),
                    b = (dir() / "data/b.txt").string();
  const struct Case {
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {{"sync", pack(), d}, true},
      {{"sync", "-n", pack(), tmp_.path().string()}, true},  // a folder that holds the mount
      {{"sync", "-n", link, data}, true},
      {{"diff", pack(), d}, false},
      {{"create", "--force", pack(), data}, true},
      {{"diff", other, d}, false},
      {{"add", other, "data/copy.txt", b}, false},
      {{"add", pack(), "data/copy.txt", b}, false},
  };
  ::setenv("ZRK_LOCK_WAIT", "1", 1);  // a command that does wait gives up within seconds
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const auto r = Zrk(c.args);
    EXPECT_EQ(r.err.find(d + ", where ") != std::string::npos, c.refused) << r.err;
    if (c.refused)
      EXPECT_NE(r.code, 0);
    else
      EXPECT_EQ(r.code, 0) << r.err;
  }
  ::unsetenv("ZRK_LOCK_WAIT");
  Unmount();
  auto got = PackContents();
  EXPECT_EQ(test::ToText(got["..\\data\\copy.txt"]), "bee") << "added through its own mount";
  got.erase("..\\data\\copy.txt");
  EXPECT_EQ(got.size(), entries_.size()) << "nothing else changed";
}

// A program that starts a child mid-write: the child's exit closes the copy of the file it
// inherited, and that close saves nothing; a writer killed mid-write saves nothing either.
// The pack holds the old content or the whole new one, whatever becomes of the last close.
TEST_F(Mount, AFileIsSavedWholeOrNotAtAllWhenChildrenOrKillsCloseIt) {
  entries_.push_back({"..\\data\\big.txt", Bytes(12000, 'o')});
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path file = dir() / "data/big.txt";
  const Bytes whole(26000, 'n');
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, whole.data(), 13000), 13000);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);  // closes its copy as it ends
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(PackContents()["..\\data\\big.txt"], Bytes(12000, 'o')) << "half a file was saved";
  ASSERT_EQ(::write(fd, whole.data() + 13000, 13000), 13000);
  ASSERT_EQ(::close(fd), 0) << std::strerror(errno);
  EXPECT_EQ(PackContents()["..\\data\\big.txt"], whole);

  // Killed half-way: the system closes its files, and the pack keeps what it had.
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int w = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    if (w < 0 || ::write(w, "cut short", 9) != 9) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed before it was killed";
  EXPECT_EQ(PackContents()["..\\data\\big.txt"], whole);
  EXPECT_EQ(test::ReadFile(file), whole);
  Unmount();
  EXPECT_NE(Log().find("was killed"), std::string::npos) << Log();
}

// One program rewrites one file over and over while others change other entries of the pack
// with every kind of write: no close of that file fails.
TEST_F(Mount, ClosesFailOnlyWhenTheirOwnFileWasChanged) {
  for (int k = 0; k < 40; ++k)
    entries_.push_back({"..\\other\\f" + std::to_string(k) + ".txt", Incompressible(2000, k)});
  MountPack();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path unpacked = tmp_ / "unpacked";
  ASSERT_EQ(Zrk({"unpack", "-q", pack(), "-o", unpacked.string()}).code, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> closes{0}, failed{0};
  std::vector<std::string> failures;  // the rewriter's, read once it has ended
  std::string last;
  std::thread rewriter([&] {
    for (int round = 0; !stop; ++round) {
      last = "round " + std::to_string(round) + std::string(12000, 'r');
      const int fd = ::open((dir() / "data/b.txt").c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) {
        failures.push_back(std::string("open: ") + std::strerror(errno));
        ++failed;
        continue;
      }
      if (::write(fd, last.data(), last.size()) != ssize_t(last.size())) {
        failures.push_back(std::string("write: ") + std::strerror(errno));
        ++failed;
      }
      if (::close(fd) != 0) {
        failures.push_back(std::string("close: ") + std::strerror(errno));
        ++failed;
      }
      ++closes;
    }
  });
  const std::string p = pack();
  const std::string other = (tmp_ / "other.txt").string();
  test::WriteFile(other, test::ToBytes("other"));
  for (int k = 0; k < 4; ++k) {
    const std::string n = std::to_string(k);
    EXPECT_EQ(Zrk({"replace", p, "other/f" + n + ".txt", other}).code, 0);
    EXPECT_EQ(Zrk({"add", p, "added/a" + n + ".txt", other}).code, 0);
    EXPECT_EQ(Zrk({"rm", p, "other/f" + std::to_string(10 + k) + ".txt"}).code, 0);
    EXPECT_EQ(
        Zrk({"mv", p, "other/f" + std::to_string(20 + k) + ".txt", "moved/m" + n + ".txt"}).code,
        0);
    test::WriteFile(unpacked / ("other/f" + std::to_string(30 + k) + ".txt"),
                    test::ToBytes("synced " + n));
    fs::remove(unpacked / "data/b.txt");  // sync leaves a missing file's entry alone
    EXPECT_EQ(Zrk({"sync", "-q", p, unpacked.string()}).code, 0);
    EXPECT_EQ(Zrk({"compact", p}).code, 0);
  }
  // At least a few closes met each kind of write.
  for (const int until = closes + 20; closes < until && failed == 0;)
    std::this_thread::sleep_for(1ms);
  stop = true;
  rewriter.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures[0];
  EXPECT_GT(closes, 20);
  Unmount();
  EXPECT_EQ(test::ToText(PackContents()["..\\data\\b.txt"]), last);
}

}  // namespace
}  // namespace zrk
