#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/system/FileIo.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

// A writer killed between naming its new file and renaming it over the target leaves the
// name; the next writer of the same target removes it, and nothing that is not such a
// leftover of a dead process.
TEST(AtomicFile, TheNextWriterRemovesOnlyLeftoversOfDeadWritersOfItsTarget) {
  test::TempDir dir;
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"Data.zrk.part-" + d + "-0", true},
      {"Data.zrk.part-" + d + "-Ab12Cd", true},
      {"Data.zrk.part-" + live + "-0", false},
      {"Data.zrk.part-x" + d + "-0", false},
      {"Data.zrk.part-XXXXXX", false},
      {"Other.zrk.part-" + d + "-0", false},
      {"Data.zrk.partial", false},
  };
  for (const Case& c : cases) test::WriteFile(dir / c.name, "left");
  test::WriteFile(dir / "Data.zrk", "old");
  AtomicFile file(dir / "Data.zrk");
  ASSERT_TRUE(file.Open().ok());
  for (const Case& c : cases)
    EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
  ASSERT_TRUE(file.Append(test::ToBytes("new")).ok());
  ASSERT_TRUE(file.Commit().ok());
  EXPECT_EQ(test::ReadFile(dir / "Data.zrk"), test::ToBytes("new"));
}

// Renaming a finished file over a device or a pipe would destroy it: `zrk create --force
// /dev/null dir`, run as root, must not turn /dev/null into a pack. A link is replaced itself
// and what it points to is left alone.
TEST(AtomicFile, NeverTakesThePlaceOfADevicePipeOrFolder) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  // Only root may make a device node; elsewhere the pipe and the folder stand for it.
  const bool device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  ASSERT_EQ(::symlink("fifo", (dir / "link").c_str()), 0);
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {{"fifo", true}, {"folder", true}, {"null", device}, {"link", false}};
  for (const Case& c : cases) {
    if (std::string_view(c.name) == "null" && !device) continue;
    struct stat before;
    ASSERT_EQ(::lstat((dir / c.name).c_str(), &before), 0) << c.name;
    AtomicFile file(dir / c.name);
    Status opened = file.Open();
    if (opened.ok()) {
      ASSERT_TRUE(file.Append(test::ToBytes("pack")).ok());
      opened = file.Commit();
    }
    EXPECT_EQ(!opened.ok(), c.refused) << c.name;
    struct stat after;
    ASSERT_EQ(::lstat((dir / c.name).c_str(), &after), 0) << c.name;
    if (c.refused) {
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << c.name;
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    } else {
      EXPECT_TRUE(S_ISREG(after.st_mode)) << c.name;
    }
  }
  struct stat fifo;
  ASSERT_EQ(::lstat((dir / "fifo").c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

}  // namespace
}  // namespace zrk
