// Patch files: the writer's layout and refusals, and the reader that checks them.
#include <gtest/gtest.h>

#include <random>

#include "core/pack/PayloadCodec.h"
#include "core/patch/PatchCipher.h"
#include "core/patch/PatchFile.h"
#include "support/Fixtures.h"
#include "support/Needs.h"
#include "support/SmallDisk.h"

namespace zrk {
namespace {

using test::RawRecord;
using test::TempDir;
using test::ToBytes;

constexpr std::string_view KEY = "test key for patches!!";
// Where the first body starts in a pack of three entries: a 54-byte header and three directory
// records of 304 bytes, 966 in all.
constexpr int32_t DIR3 = 54 + 3 * 304;

// Distinct filler for stored bodies, which the writer copies without looking inside.
Bytes Filler(size_t size, uint8_t seed) {
  // The values wrap modulo 256 and repeat after 256 bytes. Fillers with different seeds differ at
  // every position, so a body copied from the wrong entry shows.
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// The fixed seed gives the same noise on every run. Deflate cannot shrink it, so the stored body
// stays about as large as the content, which the test with the small disk relies on.
Bytes Incompressible(size_t size) {
  std::mt19937 rng(11);
  Bytes b(size);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// A failed open is recorded with EXPECT and returned as null, because ASSERT can only be used in
// functions that return void. The tests use the pointer without checking it again.
std::unique_ptr<Pack> OpenPack(const std::filesystem::path& path) {
  auto pack = Pack::Open(path.string(), OpenMode::ReadOnly);
  EXPECT_TRUE(pack.ok()) << pack.error();
  return pack.ok() ? std::move(*pack) : nullptr;
}

// Deciphers everything from the end of the bodies to the end of the file. bodyBlock must be the
// size the header declares at byte 116; any other value would start in the middle of a body or of
// the index.
std::string Index(ByteView file, size_t bodyBlock) {
  const auto plain = DecipherPatchIndex(AsText(file.subspan(PATCH_HEADER_SIZE + bodyBlock)), KEY);
  EXPECT_TRUE(plain.ok());
  return plain.ok() ? std::string(AsText(*plain)) : std::string();
}

TEST(PatchFile, OneEntryMakesA252ByteFile) {
  TempDir dir;
  const Bytes body = Filler(100, 1);
  test::WriteFile(dir / "Data.zrk",
                  test::LayOutPack(1, {{"..\\a\\b.txt", 54 + 304, 100, 250, {}, {}}}, body));
  auto pack = OpenPack(dir / "Data.zrk");
  // Rows are entry numbers that count from 1, not positions in a vector.
  const size_t rows[] = {1};
  const auto summary = WritePatch(*pack, rows, dir / "out.patch2", KEY);
  ASSERT_TRUE(summary.ok()) << summary.error();
  // 120 bytes of header, 100 of body, and an index line of 22 bytes that becomes 32 base64
  // characters: 252.
  EXPECT_EQ(summary->fileSize, 252);

  const Bytes file = test::ReadFile(dir / "out.patch2");
  ASSERT_EQ(file.size(), 252u);
  EXPECT_EQ(AsText(ByteView(file).first(PATCH_BANNER_SIZE)), PatchBanner());
  EXPECT_TRUE(PatchBanner().starts_with("VELPATCH V0.2"));
  // The header ends with two little-endian numbers: the entry count at 112 and the total size of
  // the bodies at 116. The bodies follow at 120.
  EXPECT_EQ(ReadLE32(file.data() + 112), 1);
  EXPECT_EQ(ReadLE32(file.data() + 116), 100);
  EXPECT_EQ(Bytes(file.begin() + 120, file.begin() + 220), body);
  EXPECT_EQ(Index(file, 100), "..\\a\\b.txt|0|100|250\r\n");
}

TEST(PatchFile, EmptyListMakesTheBare120ByteHeader) {
  TempDir dir;
  test::WritePackFile(dir / "Data.zrk", {{"..\\a.txt", ToBytes("a")}});
  auto pack = OpenPack(dir / "Data.zrk");
  ASSERT_TRUE(WritePatch(*pack, {}, dir / "empty.patch2", KEY).ok());
  const Bytes file = test::ReadFile(dir / "empty.patch2");
  // No rows give an empty index, and an empty index enciphers to no characters, so nothing follows
  // the header. The reader must take this as a valid patch with no lines.
  ASSERT_EQ(file.size(), 120u);
  EXPECT_EQ(ReadLE32(file.data() + 112), 0);
  EXPECT_EQ(ReadLE32(file.data() + 116), 0);
  const auto back = ReadPatch(file, KEY);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back->lines.empty());
}

// Three entries with stored sizes 100, 50 and 0, bodies right after the directory.
class PatchRows : public ::testing::Test {
 protected:
  // The pack file has to be complete before it is opened. The third entry's offset, DIR3 + 150, is
  // the very end of the file, which is valid because its stored size is 0.
  void SetUp() override {
    bodies_ = {Filler(100, 1), Filler(50, 2), {}};
    Bytes tail = bodies_[0];
    tail.insert(tail.end(), bodies_[1].begin(), bodies_[1].end());
    test::WriteFile(path(), test::LayOutPack(3,
                                             {{"..\\a.dds", DIR3, 100, 400, {}, {}},
                                              {"..\\b\\c.ini", DIR3 + 100, 50, 70, {}, {}},
                                              {"..\\empty.txt", DIR3 + 150, 0, 0, {}, {}}},
                                             tail));
    pack_ = OpenPack(path());
  }
  std::filesystem::path path() const { return dir_ / "Data.zrk"; }

  // Members are destroyed in reverse order, so pack_ goes before the directory that holds its
  // file. Keep dir_ declared first.
  TempDir dir_;
  // bodies_[i] belongs to entry i + 1, since entries count from 1.
  std::vector<Bytes> bodies_;
  std::unique_ptr<Pack> pack_;
};

TEST_F(PatchRows, OffsetsFollowTheRowsStoredSizes) {
  const struct {
    const char* what;
    std::vector<size_t> rows;
    // Each offset is the sum of the stored sizes of the rows before it, and block is the sum of
    // them all. Rows 1, 3, 2 store 100, 0 and 50 bytes, hence offsets 0, 100, 100 and a block of
    // 150. An entry listed twice has its body written twice.
    std::vector<int32_t> offsets;
    int32_t block;
  } cases[] = {
      {"two rows", {1, 2}, {0, 100}, 150},
      {"the same entry twice", {2, 2}, {0, 50}, 100},
      {"a stored size of 0 in the middle", {1, 3, 2}, {0, 100, 100}, 150},
      {"only empty bodies", {3, 3}, {0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = dir_ / "p.patch2";
    ASSERT_TRUE(WritePatch(*pack_, c.rows, out, KEY).ok());
    const Bytes file = test::ReadFile(out);
    EXPECT_EQ(ReadLE32(file.data() + 112), int32_t(c.rows.size()));
    EXPECT_EQ(ReadLE32(file.data() + 116), c.block);
    const auto back = ReadPatch(file, KEY);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back->lines.size(), c.rows.size());
    // The index is also rebuilt from the parsed lines and compared as text, so the order of the
    // fields and the line ends are checked byte for byte, not just the values the parser extracts.
    std::string expectedIndex;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      const size_t entry = c.rows[r];
      const PackEntry& e = pack_->Entries().At(entry);
      const PatchIndexLine& line = back->lines[r];
      EXPECT_EQ(line.name, pack_->Entries().Name(entry));
      EXPECT_EQ(line.offset, c.offsets[r]);
      EXPECT_EQ(line.storedSize, e.storedSize);
      EXPECT_EQ(line.unpackedSize, e.unpackedSize);
      // Each body sits at 120 + its offset in the file, exactly as the pack stores it.
      EXPECT_EQ(Bytes(file.begin() + 120 + line.offset,
                      file.begin() + 120 + line.offset + line.storedSize),
                bodies_[entry - 1]);
      expectedIndex += FormatPatchIndexLine(line);
    }
    EXPECT_EQ(Index(file, size_t(c.block)), expectedIndex);
  }
}

TEST_F(PatchRows, ReportsProgressPerRowAndCanBeCancelled) {
  std::vector<int> seen;
  const size_t rows[] = {1, 2, 3};
  ASSERT_TRUE(WritePatch(*pack_, rows, dir_ / "p.patch2", KEY, [&](size_t, size_t, int percent) {
                seen.push_back(percent);
                return true;
              }).ok());
  // The percentage counts rows, not bytes, and is rounded down: 1 of 3 is 33 and 2 of 3 is 66. The
  // empty third row counts as much as the others.
  EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));

  const Bytes before = test::ReadFile(dir_ / "p.patch2");
  // A false return from the callback cancels the write. Rows below 2 are let through first, so the
  // cancellation comes after work has begun, and the file from the earlier run must still be
  // intact.
  const auto cancelled = WritePatch(*pack_, rows, dir_ / "p.patch2", KEY,
                                    [](size_t row, size_t, int) { return row < 2; });
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(test::ReadFile(dir_ / "p.patch2"), before);
}

TEST_F(PatchRows, RefusesBadRowsAndLeavesThePreviousFileAlone) {
  // A second pack whose entries cannot be written faithfully.
  test::WriteFile(dir_ / "Bad.zrk",
                  test::LayOutPack(4,
                                   {{"..\\ok.txt", 54 + 4 * 304, 10, 10, {}, {}},
                                    {"..\\short.txt", 54 + 4 * 304 + 10, 40, 90, {}, {}},
                                    {"..\\negative.txt", 54 + 4 * 304, -5, 10, {}, {}},
                                    {"..\\line\r\nbreak.txt", 54 + 4 * 304, 10, 10, {}, {}}},
                                   Filler(30, 3)));
  // The pack itself must open: damage in single entries is found only when they are written. The
  // directory ends at 54 + 4 * 304 = 1270 with 30 bytes after it, so short.txt, starting 10 bytes
  // in, claims 40 where 20 remain. The name with CR LF would break its index line in two.
  auto bad = OpenPack(dir_ / "Bad.zrk");
  const struct {
    const char* what;
    const Pack* pack;
    std::vector<size_t> rows;
    std::string key;
    // The row number in a message is the place in the list, counted from 1, not the entry number:
    // in {1, 1, 4} entry 4 is row 3.
    std::string message;
  } cases[] = {
      {"an index past the table", pack_.get(), {1, 4}, std::string(KEY), "row 2: entry 4"},
      {"index 0", pack_.get(), {0}, std::string(KEY), "row 1: entry 0"},
      {"a body cut short by the end of the pack",
       bad.get(),
       {1, 2},
       std::string(KEY),
       "row 2 (..\\short.txt): the pack ends inside"},
      {"a negative stored size", bad.get(), {3}, std::string(KEY), "row 1 (..\\negative.txt)"},
      {"a name with a line break", bad.get(), {1, 1, 4}, std::string(KEY), "row 3"},
      {"an empty key", pack_.get(), {1}, "", "key is empty"},
  };
  const auto out = dir_ / "p.patch2";
  // An existing output shows whether a refused write touches it. Cases such as {1, 2} fail on a
  // later row, when an earlier one was acceptable.
  test::WriteFile(out, "previous patch");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = WritePatch(*c.pack, c.rows, out, c.key);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    EXPECT_EQ(test::ToText(test::ReadFile(out)), "previous patch");
  }
  // No temporary file is left beside the output.
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir_.path())) {
    (void)f;
    ++files;
  }
  // The three are Data.zrk, Bad.zrk and the untouched p.patch2. A test that adds a file to this
  // directory has to change the number.
  EXPECT_EQ(files, 3u);
}

TEST_F(PatchRows, NeverWritesOverThePackItself) {
  const Bytes before = test::ReadFile(path());
  const size_t rows[] = {1};
  // The output path names the file the bodies are read from, so writing there would destroy the
  // source. The refusal has to come before any byte of the pack changes.
  const auto r = WritePatch(*pack_, rows, path(), KEY);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("open pack"), std::string::npos) << r.error();
  EXPECT_EQ(test::ReadFile(path()), before);
}

TEST(PatchFile, FailedWriteIsReported) {
  TempDir dir;
  test::WritePackFile(dir / "Data.zrk", {{"..\\big.bin", Incompressible(600 * 1024)}});
  auto pack = OpenPack(dir / "Data.zrk");
  const size_t rows[] = {1};
  const auto missing = WritePatch(*pack, rows, dir / "no such folder" / "p.patch2", KEY);
  ASSERT_FALSE(missing.ok());
  // The writer reports a missing folder and does not create it.
  EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));

  test::SmallDisk disk(512);
  // The checks above need no mount and have already run when this skips the rest.
  if (!disk.ok()) ZRK_SKIP_WITHOUT("tmpfs", "cannot mount a small tmpfs here (needs root)");
  const auto full = WritePatch(*pack, rows, disk / "p.patch2", KEY);
  ASSERT_FALSE(full.ok());
  EXPECT_NE(full.error().find("No space left"), std::string::npos) << full.error();
  EXPECT_TRUE(std::filesystem::is_empty(disk.path())) << "no half file is left";
}

TEST(PatchFile, BodiesUnpackToTheEntriesContents) {
  TempDir dir;
  const std::vector<std::pair<std::string, Bytes>> entries = {
      {"..\\data\\a.ini", ToBytes("[main]\r\nkey=value\r\n")},
      {"..\\\xca\xfd\xbe\xdd\\\xcd\xbc.txt", Bytes(5000, 'z')},
      {"..\\data\\noise.bin", Incompressible(3000)},
  };
  test::WritePackFile(dir / "Data.zrk", entries, 77);
  auto pack = OpenPack(dir / "Data.zrk");
  // Out of order and with a repeat, so row r must be matched to entries[rows[r] - 1] and not to
  // entries[r].
  const std::vector<size_t> rows = {3, 1, 2, 1};
  ASSERT_TRUE(WritePatch(*pack, rows, dir / "p.patch2", KEY).ok());
  const Bytes file = test::ReadFile(dir / "p.patch2");
  const auto back = ReadPatch(file, KEY);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->lines.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(back->lines[r].name, entries[rows[r] - 1].first);
    EXPECT_EQ(UnpackStoredBody(back->bodies[r], back->lines[r].unpackedSize),
              entries[rows[r] - 1].second);
  }
  // Deciphering with another key succeeds and gives garbled text. It is the parsing of the index
  // lines that turns this into an error.
  EXPECT_FALSE(ReadPatch(file, "another key").ok());
}

TEST(PatchIndex, ParsesNamesThatHoldBarsAndRefusesMalformedLines) {
  // 0x7C ('|') can be the second byte of a GBK character.
  const auto ok = ParsePatchIndex("..\\\x81|x|0|12|-3\r\n..\\b|12|0|0\r\n");
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 2u);
  // The three numbers are the fields after the last three bars, and whatever stands before them is
  // the name. A parser that split at the first bar would cut this name after its 0x81 byte.
  EXPECT_EQ((*ok)[0].name, "..\\\x81|x");
  EXPECT_EQ((*ok)[0].storedSize, 12);
  // The parser takes negative numbers as they are. Whether an offset and size fit the body block
  // is checked by the patch reader.
  EXPECT_EQ((*ok)[0].unpackedSize, -3);
  EXPECT_EQ((*ok)[1].offset, 12);

  // Each number has one accepted spelling, so "00", "+1" and "-0" are refused, as is 2147483648,
  // one more than an int32_t holds. Every line, the last included, must end in CR LF, and a single
  // CR inside a name is refused.
  for (const char* bad :
       {"a|0|1|2", "a|0|1|2\n", "a|0|1|2\r\nb|0|1|2", "a|0|1\r\n", "a|00|1|2\r\n", "a|+1|1|2\r\n",
        "a|-0|1|2\r\n", "a|0||2\r\n", "a|0|2147483648|2\r\n", "a|0|1|2 \r\n", "a\rb|0|1|2\r\n"}) {
    EXPECT_FALSE(ParsePatchIndex(bad).ok()) << bad;
  }
  EXPECT_TRUE(ParsePatchIndex("a|-2147483648|2147483647|0\r\n").ok());
}

// A patch file laid out by hand, with an index enciphered under KEY.
Bytes HandMadePatch(int32_t count, int32_t block, size_t bodyBytes, std::string_view index) {
  Bytes file(PatchBanner().begin(), PatchBanner().end());
  // Extends the banner to the full header and adds the bodies in one step. The filler in the two
  // number fields is overwritten next. count and block are stored as given, so a case can make
  // them disagree with bodyBytes or the index.
  file.resize(PATCH_HEADER_SIZE + bodyBytes, 0x55);
  WriteLE32(file.data() + 112, count);
  WriteLE32(file.data() + 116, block);
  const std::string text = EncipherPatchIndex(AsBytes(index), KEY);
  file.insert(file.end(), text.begin(), text.end());
  return file;
}

TEST(PatchReader, RefusesDamagedFilesWithoutReadingPastThem) {
  const struct {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"shorter than the header", Bytes(119, 'V'), "shorter"},
      {"another format",
       [] {
         Bytes f = HandMadePatch(0, 0, 0, "");
         // Byte 12 is the last digit of "VELPATCH V0.2", so the file claims to be V0.3 and is
         // otherwise well formed.
         f[12] = '3';
         return f;
       }(),
       "does not begin"},
      {"a negative count", HandMadePatch(-1, 0, 0, ""), "count is negative"},
      {"a negative body block", HandMadePatch(0, -4, 0, ""), "block size is negative"},
      {"a body block past the end", HandMadePatch(0, 10, 9, ""), "runs past the end"},
      {"a huge body block", HandMadePatch(1, 0x7FFFFFFF, 5, "a|0|5|5\r\n"), "runs past the end"},
      {"more lines than the count", HandMadePatch(1, 4, 4, "a|0|2|2\r\nb|2|2|2\r\n"),
       "has 2 lines"},
      {"a body past the block", HandMadePatch(1, 4, 4, "a|2|3|9\r\n"), "does not fit"},
      {"a negative offset", HandMadePatch(1, 4, 4, "a|-1|3|9\r\n"), "does not fit"},
      {"an offset and size that overflow", HandMadePatch(1, 4, 4, "a|2147483647|2147483647|9\r\n"),
       "does not fit"},
      {"an index that is no base64",
       [] {
         // The empty index adds no text, so the four characters appended here are all of it. Their
         // number is a valid base64 length; only the character '@' is wrong.
         Bytes f = HandMadePatch(1, 0, 0, "");
         const std::string junk = "@@@@";
         f.insert(f.end(), junk.begin(), junk.end());
         return f;
       }(),
       "base64"},
      {"an index line without CR LF", HandMadePatch(1, 2, 2, "a|0|2|2"), "is the key right"},
      {"an index longer than its count can fill", HandMadePatch(0, 0, 0, "a|0|0|0\r\n"),
       "longer than 0 entries can need"},
  };
  TempDir dir;
  // In the overflow case, 2147483647 + 2147483647 would wrap to -2 in 32 bits and seem to fit a
  // block of 4, so the reader's check must not add them in that width.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-size copy, so that a read past the end shows under the address sanitizer.
    const Bytes copy = c.file;
    const auto r = ReadPatch(copy, KEY);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    // The reader of a file on disk says the same.
    test::WriteFile(dir / "p.patch2", c.file);
    const auto fromFile = ReadPatchFileIndex(dir / "p.patch2", KEY);
    ASSERT_FALSE(fromFile.ok());
    // Both readers must give identical messages, so a change to a check or its wording in one has
    // to be made in the other.
    EXPECT_EQ(fromFile.error(), r.error());
  }
}

TEST(PatchReader, AFileOnDiskCostsMemoryForItsIndexAlone) {
  TempDir dir;
  const std::string index = "..\\a.ini|0|3|5\r\n..\\b|3|1|1\r\n";
  // Bodies of 3 and 1 bytes at offsets 0 and 3 fill the declared block of 4 exactly.
  test::WriteFile(dir / "p.patch2", HandMadePatch(2, 4, 4, index));
  const auto lines = ReadPatchFileIndex(dir / "p.patch2", KEY);
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[1].name, "..\\b");
  EXPECT_EQ((*lines)[1].offset, 3);

  // A sparse file of 64 GiB behind a valid header: refused from its size, without reading it
  // (reading it whole would run out of memory).
  Bytes header = HandMadePatch(1, 0, 0, "");
  test::WriteFile(dir / "huge.patch2", header);
  // The header declares one entry and no bodies, so all the added zeros count as index text. The
  // entry count limits how long that text may be, and the file size alone shows the limit is
  // passed.
  std::filesystem::resize_file(dir / "huge.patch2", uint64_t(64) << 30);
  const auto huge = ReadPatchFileIndex(dir / "huge.patch2", KEY);
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().find("longer than 1 entries can need"), std::string::npos) << huge.error();

  EXPECT_NE(ReadPatchFileIndex(dir / "none.patch2", KEY).error().find("cannot open"),
            std::string::npos);
  EXPECT_NE(ReadPatchFileIndex(dir.path(), KEY).error().find("not a regular file"),
            std::string::npos);
}

}  // namespace
}  // namespace zrk
