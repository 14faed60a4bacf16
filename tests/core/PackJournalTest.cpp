// A removal or rename that a killed writer left as a whole journal reads as finished, and the
// next writer finishes it; a journal that is not whole changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/pack/DirectoryStream.h"
#include "core/pack/Pack.h"
#include "core/pack/PackJournal.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;
using test::ToBytes;

std::vector<std::pair<std::string, Bytes>> SixEntries() {
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 1; i <= 6; ++i)
    entries.emplace_back("..\\e" + std::to_string(i), ToBytes(std::string(100 * i, char('a' + i))));
  return entries;
}

// Leaves at `path` the pack as a writer killed right after making its journal whole leaves
// it: the old directory, then a journal whose bytes turn it into `changed`'s. Returns the
// pack's length without the journal.
int64_t LeaveSealedJournal(const std::filesystem::path& path, const Bytes& changed) {
  const int64_t size = int64_t(std::filesystem::file_size(path));
  const int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  {
    JournalWriter journal(fd, size);
    const size_t directoryEnd = 54 + 6 * 304;
    EXPECT_TRUE(journal.Add(50, ByteView(changed.data() + 50, directoryEnd - 50)).ok());
    EXPECT_TRUE(journal.Seal().ok());
  }
  ::close(fd);
  return size;
}

TEST(PackJournal, AWholeJournalReadsAsFinishedAndTheNextWriterFinishesIt) {
  TempDir dir;
  const auto path = dir / "Data.zrk";
  test::WritePackFile(path, SixEntries());
  const Bytes old = test::ReadFile(path);
  // What a finished removal of entry 2 and rename of entry 5 leave.
  auto changer = Pack::Open(path.string());
  ASSERT_TRUE(changer.ok());
  ASSERT_TRUE((*changer)->RemoveEntries({2}).ok());
  ASSERT_TRUE((*changer)->RenameEntry(4, "..\\renamed").ok());
  changer->reset();
  const Bytes changed = test::ReadFile(path);
  test::WriteFile(path, old);

  const int64_t size = LeaveSealedJournal(path, changed);
  const Bytes left = test::ReadFile(path);
  ASSERT_GT(int64_t(left.size()), size);
  const std::vector<std::string> names = {"..\\e1", "..\\e3", "..\\e4", "..\\renamed", "..\\e6"};

  // Readers see the finished table and leave the file alone.
  auto reader = Pack::Open(path.string(), OpenMode::ReadOnly);
  ASSERT_TRUE(reader.ok()) << reader.error();
  EXPECT_TRUE((*reader)->HasUnfinishedChange());
  ASSERT_EQ((*reader)->Entries().Size(), names.size());
  for (size_t i = 1; i <= names.size(); ++i) EXPECT_EQ((*reader)->Entries().Name(i), names[i - 1]);
  EXPECT_EQ(test::ContentOf(**reader, 4), SixEntries()[4].second);
  EXPECT_TRUE((*reader)->LockBodiesForReading().ok()) << "the journal is not a change by others";
  auto stream = DirectoryStream::Open(path.string());
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_EQ((*stream)->Count(), names.size());
  auto block = (*stream)->NextBlock();
  ASSERT_TRUE(block.ok()) << block.error();
  for (size_t k = 0; k < *block; ++k) EXPECT_EQ((*stream)->Record(k).name, names[k]);
  EXPECT_EQ(test::ReadFile(path), left);

  // A pack open only for reading writes nothing.
  EXPECT_FALSE((*reader)->RenameEntry(1, "..\\x").ok());

  // The first program that may write finishes it: the file is what the finished change made.
  auto writer = Pack::Open(path.string());
  ASSERT_TRUE(writer.ok()) << writer.error();
  EXPECT_FALSE((*writer)->HasUnfinishedChange());
  EXPECT_EQ(test::ReadFile(path), changed);
  test::ExpectTableMatchesFile((*writer)->Entries(), path);
  EXPECT_EQ((*writer)->Entries().Name(4), "..\\renamed");
}

TEST(PackJournal, AJournalThatIsNotWholeChangesNothing) {
  struct Damage {
    const char* what;
    int64_t cut;       // bytes cut off the end
    int64_t flipFrom;  // a byte this far from the end is changed; 0 for none
  };
  const Damage damages[] = {
      {"the trailer cut short", 1, 0},
      {"no trailer at all", 32, 0},
      {"a new directory byte changed", 0, 400},
      {"the checksum changed", 0, 1},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    const auto path = dir / "Data.zrk";
    test::WritePackFile(path, SixEntries());
    const Bytes old = test::ReadFile(path);
    Bytes changed = old;
    changed[50] = 1;  // a count of one
    LeaveSealedJournal(path, changed);
    Bytes left = test::ReadFile(path);
    left.resize(left.size() - size_t(d.cut));
    if (d.flipFrom) left[left.size() - size_t(d.flipFrom)] ^= 0x55;
    test::WriteFile(path, left);

    auto pack = Pack::Open(path.string());
    ASSERT_TRUE(pack.ok()) << pack.error();
    EXPECT_FALSE((*pack)->HasUnfinishedChange());
    EXPECT_EQ((*pack)->Entries().Size(), 6u);
    EXPECT_EQ(test::ReadFile(path), left) << "nothing is written from a torn journal";
    // The torn bytes are unused space; the pack goes on working.
    ASSERT_TRUE((*pack)->RemoveEntries({1}).ok());
    test::ExpectTableMatchesFile((*pack)->Entries(), path);
  }
}

}  // namespace
}  // namespace zrk
