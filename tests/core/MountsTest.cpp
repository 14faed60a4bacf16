#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/system/Mounts.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

// A mount table as /proc/self/mountinfo writes it: optional fields before the "-", spaces and
// backslashes as octal escapes, a folder mounted over twice, and a line that is not one.
constexpr const char* MOUNTINFO =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "30 22 0:26 / /mnt rw,nosuid - tmpfs tmpfs rw\n"
    "31 30 0:27 / /mnt/pack\\040dir rw,nosuid,nodev shared:5 master:2 - fuse.zrk "
    "/home/u/My\\040Data,1\\134x.zrk rw,user_id=0,group_id=0\n"
    "32 22 0:28 / /mntx rw - tmpfs other rw\n"
    "not a line of the table\n"
    "33 30 0:29 / /mnt rw - fuse.zrk /second.zrk rw\n"
    "34 22 0:30 / /cut rw -\n";

TEST(Mounts, FindsTheMountWithTheLongestFolderThatHoldsAPath) {
  struct Case {
    const char* path;
    const char* point;  // null: none
    const char* type;
    const char* source;
  };
  const Case cases[] = {
      {"/home/u/a.txt", "/", "ext4", "/dev/sda1"},
      {"/mnt/pack dir/data/b.txt", "/mnt/pack dir", "fuse.zrk", "/home/u/My Data,1\\x.zrk"},
      {"/mnt/pack dir", "/mnt/pack dir", "fuse.zrk", "/home/u/My Data,1\\x.zrk"},
      // A name that only starts like a mount's folder is not inside it.
      {"/mnt/pack dirx", "/mnt", "fuse.zrk", "/second.zrk"},
      {"/mntx/y", "/mntx", "tmpfs", "other"},
      // Of two mounts on one folder, the later hides the earlier.
      {"/mnt", "/mnt", "fuse.zrk", "/second.zrk"},
      // A line cut short names no mount.
      {"/cut/a", "/", "ext4", "/dev/sda1"},
      {"relative/path", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto found = MountHoldingIn(MOUNTINFO, c.path);
    if (!c.point) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->point, c.point);
    EXPECT_EQ(found->type, c.type);
    EXPECT_EQ(found->source, c.source);
  }
  EXPECT_FALSE(MountHoldingIn("", "/a").has_value());
}

TEST(Mounts, ResolvesLinksBeforeLookingAPathUp) {
  // A link to /proc in a temporary folder: what it leads to lies in the proc mount.
  test::TempDir tmp;
  std::filesystem::create_directory_symlink("/proc", tmp / "link");
  const auto found = MountHolding((tmp / "link" / "self").string());
  if (!found) GTEST_SKIP() << "no /proc/self/mountinfo here";
  EXPECT_EQ(found->point, "/proc");
  EXPECT_EQ(found->type, "proc");
}

}  // namespace
}  // namespace zrk
