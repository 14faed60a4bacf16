// Reading a file whole: every byte up to the limit, and nothing past it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/system/FileIo.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;

// A file of exactly the limit is read to its last byte, the end found where the limit is;
// one byte more is refused from its size. Sparse files cost no disk, but the read holds the
// whole 2 GiB in memory for a moment.
TEST(ReadWholeFile, ReadsAFileOfExactlyTheLimitAndRefusesOneByteMore) {
  TempDir dir;
  const auto file = dir / "limit.bin";
  test::WriteFile(file, "A");
  std::filesystem::resize_file(file, uintmax_t(MAX_WHOLE_FILE_BYTES));
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "Z", 1, off_t(MAX_WHOLE_FILE_BYTES) - 1), 1);
  ::close(fd);
  {
    const auto read = ReadWholeFile(file);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), size_t(MAX_WHOLE_FILE_BYTES));
    EXPECT_EQ(read->front(), 'A');
    EXPECT_EQ(read->back(), 'Z');
  }
  std::filesystem::resize_file(file, uintmax_t(MAX_WHOLE_FILE_BYTES) + 1);
  const auto refused = ReadWholeFile(file);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("it holds 2147483648 bytes, more than the 2147483647 bytes"),
            std::string::npos)
      << refused.error();
}

// A file that says it is empty and is not (the kernel's own files do): read on to its end.
TEST(ReadWholeFile, ReadsPastASizeThatSaysLess) {
  const auto read = ReadWholeFile("/proc/self/status");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(std::string(read->begin(), read->begin() + std::min<size_t>(read->size(), 5)), "Name:");
  EXPECT_EQ(read->back(), '\n');
}

}  // namespace
}  // namespace zrk
