// Every failure carries the kind that callers choose their words by: one table of situations,
// each set up from scratch, and the kind the core must give it.
#include <gtest/gtest.h>

#include <functional>

#include "core/pack/Pack.h"
#include "core/patch/PatchFile.h"
#include "core/system/FileIo.h"
#include "support/Fixtures.h"
#include "support/Needs.h"
#include "support/SmallDisk.h"

namespace zrk {
namespace {

using test::LayOutPack;
using test::RawRecord;
using test::TempDir;
using test::ToBytes;

// A pack of one entry whose record is `r`, followed by `tail`.
std::string MakeRawPack(const TempDir& dir, const RawRecord& r, const Bytes& tail) {
  // With one record the tail starts at 54 + 304 = 358, which is the body offset the records below
  // use.
  test::WriteFile(dir / "Data.zrk", LayOutPack(1, {r}, tail));
  return (dir / "Data.zrk").string();
}

// Uses EXPECT and returns null on failure, because the ASSERT macros can only return from a
// function without a result.
std::unique_ptr<Pack> MustOpen(const std::string& path, OpenMode mode = OpenMode::ReadWrite) {
  auto pack = Pack::Open(path, mode);
  EXPECT_TRUE(pack.ok()) << pack.error();
  return pack.ok() ? std::move(*pack) : nullptr;
}

// The failure of an operation, or a test failure when it succeeded.
template <class R>
Error FailureOf(const R& r) {
  // Needs just ok() and failure(), so it takes a result with a value and a bare Status alike.
  if (r.ok()) {
    ADD_FAILURE() << "the operation succeeded";
    // No row expects this kind and the message is empty, so a row whose operation succeeded fails
    // the checks on its kind and text as well.
    return Error{"", ErrorKind::Other};
  }
  return r.failure();
}

struct Case {
  const char* what;
  ErrorKind kind;
  // Sets up its files in the folder it is given and returns the error by value, so the pack it
  // opened can be closed by then.
  std::function<Error(const TempDir&)> run;
};

TEST(ErrorKind, EachFailureCarriesItsKind) {
  const Case cases[] = {
      {"open a missing pack", ErrorKind::NotFound,
       [](const TempDir& d) { return FailureOf(Pack::Open((d / "none.zrk").string())); }},
      {"open a folder", ErrorKind::CannotOpen,
       [](const TempDir& d) { return FailureOf(Pack::Open(d.path().string())); }},
      {"open a pack with a negative count", ErrorKind::Malformed,
       [](const TempDir& d) {
         test::WriteFile(d / "Data.zrk", LayOutPack(-1, {}));
         return FailureOf(Pack::Open((d / "Data.zrk").string()));
       }},
      {"open a file too short for a count", ErrorKind::Malformed,
       [](const TempDir& d) {
         test::WriteFile(d / "Data.zrk", std::string_view("short"));
         return FailureOf(Pack::Open((d / "Data.zrk").string()));
       }},
      {"open a directory that runs past the end", ErrorKind::Malformed,
       [](const TempDir& d) {
         test::WriteFile(d / "Data.zrk", LayOutPack(3, {RawRecord{}}));
         return FailureOf(Pack::Open((d / "Data.zrk").string()));
       }},
      {"read an index outside the table", ErrorKind::NotFound,
       [](const TempDir& d) {
         test::WritePackFile(d / "Data.zrk", {{"..\\a.txt", ToBytes("a")}});
         // Entries count from 1, so 2 is the first index outside a table of one.
         return FailureOf(MustOpen((d / "Data.zrk").string())->ReadContent(2));
       }},
      {"read a body that runs past the end", ErrorKind::Malformed,
       [](const TempDir& d) {
         // The directory itself is sound, so the pack opens and only the read fails: the body
         // would end at 358 + 100 = 458, but the file ends at 368.
         RawRecord r{"..\\cut.txt", 54 + 304, 100, 50, {}, ""};
         return FailureOf(MustOpen(MakeRawPack(d, r, Bytes(10, 1)))->ReadContent(1));
       }},
      {"read a body that does not unpack", ErrorKind::Malformed,
       [](const TempDir& d) {
         // Here all ten stored bytes are present, so the range is fine and the failure comes from
         // unpacking them.
         RawRecord r{"..\\junk.txt", 54 + 304, 10, 50, {}, ""};
         return FailureOf(MustOpen(MakeRawPack(d, r, Bytes(10, 0xAB)))->ReadContent(1));
       }},
      {"read a record with stored bytes missing", ErrorKind::Malformed,
       [](const TempDir& d) {
         // No stored bytes but 7 promised ones contradict each other. With both sizes zero the
         // entry would be a valid empty one, as the next test shows.
         RawRecord r{"..\\none.txt", 54 + 304, 0, 7, {}, ""};
         return FailureOf(MustOpen(MakeRawPack(d, r, {}))->ReadContent(1));
       }},
      {"write a pack opened for reading", ErrorKind::ReadOnly,
       [](const TempDir& d) {
         test::WritePackFile(d / "Data.zrk", {{"..\\a.txt", ToBytes("a")}});
         // The file itself could be written; the mode chosen at opening is what refuses.
         auto pack = MustOpen((d / "Data.zrk").string(), OpenMode::ReadOnly);
         return FailureOf(pack->RewriteEntryBody(1, ToBytes("b")));
       }},
      {"add an entry without a name", ErrorKind::RefusedName,
       [](const TempDir& d) {
         test::WritePackFile(d / "Data.zrk", {{"..\\a.txt", ToBytes("a")}});
         return FailureOf(MustOpen((d / "Data.zrk").string())->AppendEntry("", ToBytes("b")));
       }},
      {"rewrite an entry that is not there", ErrorKind::NotFound,
       [](const TempDir& d) {
         test::WritePackFile(d / "Data.zrk", {{"..\\a.txt", ToBytes("a")}});
         return FailureOf(MustOpen((d / "Data.zrk").string())->RewriteEntryBody(5, ToBytes("b")));
       }},
      {"read a missing file", ErrorKind::NotFound,
       [](const TempDir& d) { return FailureOf(ReadWholeFile(d / "none")); }},
      {"write into a missing folder", ErrorKind::NotFound,
       [](const TempDir& d) { return FailureOf(WriteWholeFile(d / "no" / "file", ToBytes("x"))); }},
      {"read a file that is not a patch", ErrorKind::Malformed,
       [](const TempDir& d) {
         test::WriteFile(d / "x.patch2", std::string(300, 'x'));
         return FailureOf(ReadPatchFileIndex(d / "x.patch2", "key"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so no row sees the Data.zrk of the one before and their order
    // does not matter.
    TempDir dir;
    const Error e = c.run(dir);
    EXPECT_EQ(e.kind, c.kind) << e.message;
    EXPECT_FALSE(e.message.empty());
  }
}

TEST(ErrorKind, AnEntryThatDeclaresNoContentReadsAsEmptyNotAsDamage) {
  TempDir dir;
  // Empty as the writer stores it: no stream, sizes zero.
  RawRecord bare{"..\\empty.txt", 54 + 304, 0, 0, {}, ""};
  // The body offset equals the length of the file, 358. An empty body there must not count as
  // running past the end.
  auto pack = MustOpen(MakeRawPack(dir, bare, {}));
  ASSERT_TRUE(pack);
  const auto content = pack->ReadContent(1);
  ASSERT_TRUE(content.ok()) << content.error();
  EXPECT_TRUE(content->empty());
}

// A full disk and a read-only medium: the kinds the window words as "no space" and
// "read-only". Needs a tmpfs, so root.
TEST(ErrorKind, FullAndReadOnlyDisksAreToldApart) {
  test::SmallDisk disk(256);
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  // Written first, while the disk still has room for it.
  test::WritePackFile(disk / "Data.zrk", {{"..\\a.txt", ToBytes("a")}});
  Bytes noise(400 * 1024);
  uint32_t x = 7;
  // A fixed seed gives the same bytes on each run. Bits 16 to 23 are taken because the low bits of
  // such a generator repeat after a short period, and a body that compresses well might fit on the
  // disk after all.
  for (auto& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  {
    // The scope closes the pack before the disk is made read-only: Linux refuses to turn a mount
    // read-only while a file on it is open for writing.
    auto pack = MustOpen((disk / "Data.zrk").string());
    ASSERT_TRUE(pack);
    const Status s = pack->RewriteEntryBody(1, noise);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.kind(), ErrorKind::NoSpace) << s.error();
    // A plain file write has to report the full disk with the same kind as a write into a pack.
    const Status w = WriteWholeFile(disk / "big.bin", noise);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.kind(), ErrorKind::NoSpace) << w.error();
  }
  ASSERT_TRUE(disk.MakeReadOnly());
  // Asked for read and write, the open still succeeds on a read-only disk and gives a pack that
  // can only be read. It also shows that the rewrite that ran out of space left a pack that opens.
  auto pack = MustOpen((disk / "Data.zrk").string());
  ASSERT_TRUE(pack);
  EXPECT_TRUE(pack->IsReadOnly());
  EXPECT_EQ(pack->RewriteEntryBody(1, ToBytes("b")).kind(), ErrorKind::ReadOnly);
  // No pack is involved here, so the kind has to come from the disk's own refusal and not from a
  // pack's mode.
  const Status w = WriteWholeFile(disk / "small.bin", ToBytes("x"));
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.kind(), ErrorKind::ReadOnly) << w.error();
}

}  // namespace
}  // namespace zrk
