#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/FileIo.h"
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

}  // namespace
}  // namespace zrk
