// Removing, renaming and compacting, checked against a reading of the raw file that shares
// nothing with the library's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/pack/CompactPlan.h"
#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::TempDir;
using test::ToBytes;

// One record as the file holds it, read straight from the bytes.
struct RawEntry {
  std::string name;
  Bytes stored;     // the stored bytes the record points at
  Bytes wholeTail;  // bytes 260..303 less the body offset: sizes and the reserved bytes
  Bytes nameField;  // all 260 bytes, junk after the terminator included
};

int32_t Le32(const Bytes& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}

std::vector<RawEntry> ReadRaw(const std::filesystem::path& path) {
  const Bytes file = test::ReadFile(path);
  const int32_t count = Le32(file, 50);
  std::vector<RawEntry> out;
  for (int32_t i = 0; i < count; ++i) {
    const size_t rec = 54 + size_t(i) * 304;
    RawEntry e;
    const auto* start = file.data() + rec;
    e.name.assign(reinterpret_cast<const char*>(start),
                  strnlen(reinterpret_cast<const char*>(start), 260));
    e.nameField.assign(start, start + 260);
    const int32_t offset = Le32(file, rec + 260), stored = Le32(file, rec + 264);
    if (stored > 0) e.stored.assign(file.begin() + offset, file.begin() + offset + stored);
    e.wholeTail.assign(start + 264, start + 304);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::pair<std::string, Bytes>> SixEntries() {
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 1; i <= 6; ++i)
    entries.emplace_back("..\\e" + std::to_string(i), ToBytes(std::string(100 * i, char('a' + i))));
  return entries;
}

TEST(PackReshape, RemoveMovesLaterRecordsDownAndKeepsEveryOtherEntry) {
  struct Case {
    std::vector<size_t> remove;
    std::vector<int> left;  // numbers of the entries that stay, in order
  };
  const Case cases[] = {
      {{1}, {2, 3, 4, 5, 6}},    {{6}, {1, 2, 3, 4, 5}},   {{2, 4}, {1, 3, 5, 6}},
      {{5, 2, 5}, {1, 3, 4, 6}}, {{1, 2, 3, 4, 5, 6}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.remove));
    TempDir dir;
    const auto path = dir / "Data.zrk";
    test::WritePackFile(path, SixEntries());
    const std::vector<RawEntry> before = ReadRaw(path);
    const int64_t size = std::filesystem::file_size(path);
    auto pack = Pack::Open(path.string());
    ASSERT_TRUE(pack.ok());
    for (size_t i = 1; i <= 6; ++i) (*pack)->Entries().SetRemark(i, "r" + std::to_string(i));
    ASSERT_TRUE((*pack)->RemoveEntries(c.remove).ok());

    const std::vector<RawEntry> after = ReadRaw(path);
    ASSERT_EQ(after.size(), c.left.size());
    for (size_t k = 0; k < c.left.size(); ++k) {
      const RawEntry& was = before[size_t(c.left[k] - 1)];
      EXPECT_EQ(after[k].nameField, was.nameField);
      EXPECT_EQ(after[k].stored, was.stored);
      EXPECT_EQ(after[k].wholeTail, was.wholeTail);
      EXPECT_EQ((*pack)->Entries().Remark(k + 1), "r" + std::to_string(c.left[k]));
    }
    EXPECT_EQ(int64_t(std::filesystem::file_size(path)), size) << "bodies stay as unused bytes";
    test::ExpectTableMatchesFile((*pack)->Entries(), path);
    // The pack goes on working: an add after a remove lands behind the shorter directory.
    auto added = (*pack)->AppendEntry("..\\new", ToBytes("new"));
    ASSERT_TRUE(added.ok()) << added.error();
    test::ExpectTableMatchesFile((*pack)->Entries(), path);
  }
}

TEST(PackReshape, RenameRewritesOnlyTheNameField) {
  TempDir dir;
  const auto path = dir / "Data.zrk";
  test::WritePackFile(path, SixEntries());
  auto pack = Pack::Open(path.string());
  ASSERT_TRUE(pack.ok());
  const Bytes before = test::ReadFile(path);
  ASSERT_TRUE((*pack)->RenameEntry(3, "..\\renamed\\three").ok());
  const Bytes after = test::ReadFile(path);
  ASSERT_EQ(after.size(), before.size());
  const size_t field = 54 + 2 * 304;
  for (size_t i = 0; i < after.size(); ++i)
    if (i < field || i >= field + 260) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  EXPECT_EQ(ReadRaw(path)[2].name, "..\\renamed\\three");
  test::ExpectTableMatchesFile((*pack)->Entries(), path);

  struct Refusal {
    size_t index;
    std::string name;
    ErrorKind kind;
  };
  const Refusal refusals[] = {
      {3, "..\\e1", ErrorKind::RefusedName},               // taken by another entry
      {3, "", ErrorKind::RefusedName},                     // empty
      {3, std::string(261, 'x'), ErrorKind::RefusedName},  // longer than the field
      {9, "..\\x", ErrorKind::NotFound},                   // no such entry
  };
  for (const Refusal& r : refusals) {
    Status s = (*pack)->RenameEntry(r.index, r.name);
    EXPECT_EQ(s.kind(), r.kind) << r.name << ": " << s.error();
  }
  EXPECT_EQ(test::ReadFile(path), after);
  ASSERT_TRUE((*pack)->RenameEntry(3, std::string(260, 'y')).ok()) << "a full field is a name";
  ASSERT_TRUE((*pack)->RenameEntry(3, "..\\e3").ok()) << "the old name is free again";
  test::ExpectTableMatchesFile((*pack)->Entries(), path);
}

TEST(PackReshape, RenameEntriesRenamesManyInOneWriteOrNone) {
  TempDir dir;
  const auto path = dir / "Data.zrk";
  test::WritePackFile(path, SixEntries());
  auto pack = Pack::Open(path.string());
  ASSERT_TRUE(pack.ok());
  const Bytes before = test::ReadFile(path);

  // Each refusal writes nothing, whatever the pairs before it.
  struct Refusal {
    const char* why;
    std::vector<std::pair<size_t, std::string>> renames;
    ErrorKind kind;
  };
  const Refusal refusals[] = {
      {"one entry, two names", {{1, "..\\x"}, {1, "..\\y"}}, ErrorKind::RefusedName},
      {"two entries, one name", {{1, "..\\x"}, {2, "..\\x"}}, ErrorKind::RefusedName},
      {"a name another entry keeps", {{1, "..\\x"}, {2, "..\\e4"}}, ErrorKind::RefusedName},
      {"too long", {{2, "..\\x"}, {1, std::string(261, 'x')}}, ErrorKind::RefusedName},
      {"no such entry", {{1, "..\\x"}, {7, "..\\y"}}, ErrorKind::NotFound},
  };
  for (const Refusal& r : refusals) {
    Status s = (*pack)->RenameEntries(r.renames);
    EXPECT_EQ(s.kind(), r.kind) << r.why << ": " << s.error();
  }
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_TRUE((*pack)->RenameEntries({}).ok());

  // Two entries change places, a third takes the name the first gives up.
  ASSERT_TRUE((*pack)->RenameEntries({{2, "..\\e3"}, {3, "..\\e2"}, {6, "..\\new\\six"}}).ok());
  const Bytes after = test::ReadFile(path);
  ASSERT_EQ(after.size(), before.size()) << "no journal is left behind";
  for (size_t i = 0; i < after.size(); ++i) {
    const bool inName = i >= 54 && (i - 54) % 304 < 260 && i < 54 + 6 * 304;
    const size_t record = inName ? (i - 54) / 304 + 1 : 0;
    if (record != 2 && record != 3 && record != 6) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  const auto raw = ReadRaw(path);
  EXPECT_EQ(raw[1].name, "..\\e3");
  EXPECT_EQ(raw[2].name, "..\\e2");
  EXPECT_EQ(raw[5].name, "..\\new\\six");
  EXPECT_EQ(raw[5].nameField[20], 0) << "the rest of the field is zero";
  test::ExpectTableMatchesFile((*pack)->Entries(), path);
  EXPECT_EQ(test::ContentOf(**pack, 2), SixEntries()[1].second) << "the body stays";
}

TEST(PackReshape, CompactDropsUnusedBytesAndKeepsEverythingElse) {
  TempDir dir;
  const auto path = dir / "Data.zrk";
  // Junk in the header, after names and in the reserved bytes; two records sharing a body.
  std::vector<test::RawRecord> records;
  // A free record's room after the directory, so that the add below moves no body.
  Bytes bodies(304, 0);
  const int32_t dirEnd = 54 + 4 * 304;
  for (int i = 0; i < 3; ++i) {
    const auto body = MakeStoredBody(ToBytes(std::string(500 + i, char('k' + i))));
    test::RawRecord r;
    r.name = "..\\c" + std::to_string(i);
    r.afterName = "junk" + std::to_string(i);
    r.reserved.fill(uint8_t(0x40 + i));
    r.bodyOffset = dirEnd + int32_t(bodies.size());
    r.storedSize = int32_t(body->stored.size());
    r.unpackedSize = body->unpackedSize;
    bodies.insert(bodies.end(), body->stored.begin(), body->stored.end());
    records.push_back(r);
  }
  test::RawRecord shared = records[1];
  shared.name = "..\\shared";
  records.push_back(shared);
  test::WriteFile(path, test::LayOutPack(4, records, bodies, 0x5A));
  {
    auto pack = Pack::Open(path.string());
    ASSERT_TRUE(pack.ok());
    // Dead bytes: the bodies that replaces left behind.
    ASSERT_TRUE((*pack)->AppendEntry("..\\added", ToBytes("added")).ok());
    for (int round = 0; round < 3; ++round)
      ASSERT_TRUE((*pack)->RewriteEntryBody(1, ToBytes("v" + std::to_string(round))).ok());
  }
  const std::vector<RawEntry> before = ReadRaw(path);
  const Bytes beforeFile = test::ReadFile(path);
  auto pack = Pack::Open(path.string());
  ASSERT_TRUE(pack.ok());
  // What it says it would free before writing is what it frees; once compact, nothing.
  const auto plan = PlanCompact(**pack);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(test::ReadFile(path), beforeFile) << "planning writes nothing";
  auto done = (*pack)->Compact();
  ASSERT_TRUE(done.ok()) << done.error();

  const Bytes afterFile = test::ReadFile(path);
  EXPECT_EQ(done->sizeBefore, int64_t(beforeFile.size()));
  EXPECT_EQ(done->sizeAfter, int64_t(afterFile.size()));
  EXPECT_EQ(plan->sizeBefore, done->sizeBefore);
  EXPECT_EQ(plan->sizeAfter, done->sizeAfter);
  {
    auto again = Pack::Open(path.string());
    ASSERT_TRUE(again.ok());
    const auto nothing = PlanCompact(**again);
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing->sizeAfter, nothing->sizeBefore);
  }
  EXPECT_LT(afterFile.size(), beforeFile.size());
  EXPECT_TRUE(std::equal(afterFile.begin(), afterFile.begin() + 54, beforeFile.begin()));
  const std::vector<RawEntry> after = ReadRaw(path);
  ASSERT_EQ(after.size(), before.size());
  size_t bodyBytes = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].nameField, before[i].nameField) << i;
    EXPECT_EQ(after[i].wholeTail, before[i].wholeTail) << i;
    EXPECT_EQ(after[i].stored, before[i].stored) << i;
    if (i != 3) bodyBytes += after[i].stored.size();  // entry 4 shares entry 2's body
  }
  EXPECT_EQ(afterFile.size(), 54 + after.size() * 304 + bodyBytes) << "no byte unused";
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.path()), {})
                .size(),
            1u);

  // The old object still reads the old file; writing through it is refused.
  EXPECT_EQ((*pack)->RewriteEntryBody(1, ToBytes("late")).kind(), ErrorKind::Changed);
  auto reopened = Pack::Open(path.string());
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(test::ContentOf(**reopened, 5), ToBytes("added"));
  EXPECT_EQ(test::ContentOf(**reopened, 1), ToBytes("v2"));
}

TEST(PackReshape, AStoppedOrRefusedCompactionLeavesThePackAsItWas) {
  TempDir dir;
  const auto path = dir / "Data.zrk";
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 8; ++i)
    entries.emplace_back("..\\s" + std::to_string(i), Bytes(3 << 20, uint8_t(i)));
  test::WritePackFile(path, entries);
  {
    auto pack = Pack::Open(path.string());
    ASSERT_TRUE(pack.ok());
    ASSERT_TRUE((*pack)->RewriteEntryBody(1, ToBytes("small")).ok());
  }
  const Bytes before = test::ReadFile(path);
  auto pack = Pack::Open(path.string());
  ASSERT_TRUE(pack.ok());
  auto stopped = (*pack)->Compact([](size_t, size_t) { return false; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.kind(), ErrorKind::Cancelled);
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A record whose body runs past the end of the file would lose it: refused.
  Bytes broken = before;
  const int32_t far = int32_t(broken.size()) + 100;
  std::memcpy(broken.data() + 54 + 304 + 260, &far, 4);
  test::WriteFile(path, broken);
  auto bad = Pack::Open(path.string());
  ASSERT_TRUE(bad.ok());
  auto refused = (*bad)->Compact();
  EXPECT_EQ(refused.kind(), ErrorKind::Malformed);
  EXPECT_EQ(test::ReadFile(path), broken);
}

// A game folder's Data.zrk is often a link to the pack kept elsewhere. Compacting through the
// link must compact that pack and leave the link in place, not put a separate copy where the
// link was while the pack the game reads keeps its unused bytes.
TEST(PackReshape, CompactThroughALinkCompactsThePackItPointsTo) {
  TempDir dir;
  const auto real = dir / "store" / "Data.zrk";
  const auto link = dir / "Data.zrk";
  std::filesystem::create_directory(dir / "store");
  test::WritePackFile(real, SixEntries());
  std::filesystem::create_symlink("store/Data.zrk", link);
  {
    auto pack = Pack::Open(link.string());
    ASSERT_TRUE(pack.ok());
    ASSERT_TRUE((*pack)->RewriteEntryBody(2, ToBytes("short")).ok());
  }
  const auto sizeBefore = std::filesystem::file_size(real);
  auto pack = Pack::Open(link.string());
  ASSERT_TRUE(pack.ok());
  auto done = (*pack)->Compact();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_LT(done->sizeAfter, done->sizeBefore);

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "store/Data.zrk");
  EXPECT_EQ(std::filesystem::file_size(real), uint64_t(done->sizeAfter));
  EXPECT_LT(std::filesystem::file_size(real), sizeBefore);
  auto reopened = Pack::Open(real.string());
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(test::ContentOf(**reopened, 2), ToBytes("short"));
  EXPECT_EQ(test::ContentOf(**reopened, 6), SixEntries()[5].second);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "store"), {}), 1);
}

}  // namespace
}  // namespace zrk
