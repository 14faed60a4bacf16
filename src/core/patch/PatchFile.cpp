/*
 * Builds patch files from pack entries and reads them back. A file holds the banner, the row count
 * and body block size, the stored bodies back to back, and last the enciphered index. WritePatch
 * adds output checks and an atomic file around WritePatchTo, which validates the key and all rows
 * before its first byte, then streams bodies while it collects index lines. Reading goes through
 * CheckPatchHeader, which establishes where the index lies, and then ReadPatchIndexText, which
 * deciphers, parses and checks it. ReadPatch does this on bytes in memory, ReadPatchFileIndex on a
 * file whose bodies it skips.
 */
#include "core/patch/PatchFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/names/Gbk.h"
#include "core/patch/PatchCipher.h"
#include "core/system/FileIo.h"

namespace zrk {
namespace {

constexpr std::string_view PATCH_BANNER =
    "VELPATCH V0.2"
    " - a patch of Vellmar data pack entries made by the zrk pack viewer; bodies keep their "
    "stored form.";
// The header offsets build on this length, so a reworded banner must still fill 112 bytes. Reading
// compares just the format tag, so the wording after it is free to differ.
static_assert(PATCH_BANNER.size() == PATCH_BANNER_SIZE);
static_assert(PATCH_BANNER.starts_with(PATCH_FORMAT_TAG));

constexpr std::string_view CRLF = "\r\n";

// Pack names are GBK while messages are UTF-8, hence the conversion.
std::string RowLabel(size_t row, std::string_view gbkName) {
  return "row " + std::to_string(row) + " (" + GbkToUtf8(gbkName) + ")";
}

// A plain decimal 32-bit integer: an optional "-", no leading zeros, nothing else.
std::optional<int32_t> ParseInt32(std::string_view s) {
  const std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
  // Keeps one spelling for each number, the one std::to_string writes: "007", "-0", "-" and an
  // empty field are refused here.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || s == "-0") return std::nullopt;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first character that is no digit, so the end check is what
  // refuses "12x"; ec catches values out of range such as 2147483648.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Validates all rows from the entry table alone, without reading a body, and leaves the sum of the
// stored sizes in total, which is complete only on success. WritePatchTo relies on these limits
// when it narrows the count, the total and the offsets to 32 bits.
Status CheckRows(const Pack& pack, std::span<const size_t> rows, int64_t& total) {
  const EntryTable& table = pack.Entries();
  if (rows.size() > size_t(std::numeric_limits<int32_t>::max()))
    return Error{"too many rows for one patch file"};
  total = 0;
  for (size_t r = 1; r <= rows.size(); ++r) {
    const size_t index = rows[r - 1];
    if (!table.Contains(index))
      return Error{"row " + std::to_string(r) + ": entry " + std::to_string(index) +
                   " is not in the pack, which has " + std::to_string(table.Size()) + " entries"};
    const PackEntry& e = table.At(index);
    const std::string_view name = table.Name(index);
    // A negative size would turn huge when cast to size_t and would move later offsets backwards.
    if (e.storedSize < 0)
      return Error{RowLabel(r, name) + ": the entry's stored size is negative (" +
                   std::to_string(e.storedSize) + ")"};
    // A line break would split the entry's index line in two. A '|' needs no such check, since
    // ParsePatchIndex takes the numbers from the right.
    if (name.find_first_of("\r\n") != std::string_view::npos)
      return Error{RowLabel(r, name) + ": the name holds a line break, which the patch index " +
                   "cannot carry"};
    total += e.storedSize;
    // Tested after each addition in 64 bits, so total itself cannot overflow and the message names
    // the row that crossed the limit: 2,000,000,000 + 200,000,000 exceeds 2,147,483,647.
    if (total > std::numeric_limits<int32_t>::max())
      return Error{RowLabel(r, name) + ": the bodies up to this row add up to " +
                   std::to_string(total) + " bytes, more than a patch file can hold"};
  }
  return Status::Ok();
}

}  // namespace

std::string_view PatchBanner() { return PATCH_BANNER; }

std::string FormatPatchIndexLine(const PatchIndexLine& line) {
  std::string out = line.name;
  out += '|';
  out += std::to_string(line.offset);
  out += '|';
  out += std::to_string(line.storedSize);
  out += '|';
  out += std::to_string(line.unpackedSize);
  out += CRLF;
  return out;
}

// An empty text gives no lines and no error, which is the index of a patch with zero rows.
Result<std::vector<PatchIndexLine>> ParsePatchIndex(std::string_view text) {
  std::vector<PatchIndexLine> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t number = lines.size() + 1;
    const std::string where = "index line " + std::to_string(number);
    // The last line needs its CR LF as well, so an index cut off inside a line fails here.
    const size_t end = text.find(CRLF, pos);
    if (end == std::string_view::npos)
      return Error{where + " does not end in CR LF", ErrorKind::Malformed};
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + CRLF.size();
    // The search above finds the pair, so a lone CR or LF can still sit inside the line.
    if (line.find_first_of("\r\n") != std::string_view::npos)
      return Error{where + " holds a stray line break", ErrorKind::Malformed};
    // A GBK name may hold '|' as the second byte of a character, so the numbers are taken
    // from the right.
    std::string_view fields[3];
    std::string_view rest = line;
    // For "a|b|10|20|30" this takes 30, 20 and 10 into fields 2, 1 and 0 and leaves "a|b" as the
    // name.
    for (int k = 2; k >= 0; --k) {
      const size_t bar = rest.rfind('|');
      if (bar == std::string_view::npos)
        return Error{where + " does not have the form name|offset|stored|unpacked",
                     ErrorKind::Malformed};
      fields[k] = rest.substr(bar + 1);
      rest = rest.substr(0, bar);
    }
    PatchIndexLine out;
    out.name = std::string(rest);
    int32_t* targets[3] = {&out.offset, &out.storedSize, &out.unpackedSize};
    for (int k = 0; k < 3; ++k) {
      // Negative values pass here; ReadPatchIndexText refuses negative offsets and stored sizes,
      // as it knows the block they must fit.
      const auto v = ParseInt32(fields[k]);
      if (!v)
        return Error{where + " has \"" + GbkToUtf8(fields[k]) + "\" where a number belongs",
                     ErrorKind::Malformed};
      *targets[k] = *v;
    }
    lines.push_back(std::move(out));
  }
  return lines;
}

int PatchProgressPercent(size_t row, size_t rows) {
  if (rows == 0) return 100;
  // Truncation can show one less than expected: 29 of 100 rows gives 28, because 0.29 x 100 falls
  // just below 29 in double precision.
  return int(double(row) / double(rows) * 100.0);
}

Result<PatchSummary> WritePatchTo(const Pack& pack, std::span<const size_t> rows,
                                  const PatchSink& sink, std::string_view keyText,
                                  const PatchProgress& progress) {
  // Checked here as well as in WritePatch, because callers with their own sink enter at this
  // function.
  if (Status s = CheckPatchIndexKey(keyText); !s) return s.failure();
  int64_t total = 0;
  if (Status s = CheckRows(pack, rows, total); !s) return s.failure();
  // Lets the code below append to the sink as to a file. It holds a reference and owns nothing.
  struct {
    const PatchSink& sink;
    Status Append(ByteView bytes) const { return sink(bytes); }
  } file{sink};
  Bytes header(PATCH_HEADER_SIZE);
  std::copy(PATCH_BANNER.begin(), PATCH_BANNER.end(), header.begin());
  // Both numbers are known from the table before a body is read, so the header can go out first
  // and the sink never has to seek back.
  WriteLE32(header.data() + PATCH_BANNER_SIZE, int32_t(rows.size()));
  WriteLE32(header.data() + PATCH_BANNER_SIZE + 4, int32_t(total));
  if (Status s = file.Append(header); !s) return s.failure();

  const EntryTable& table = pack.Entries();
  std::string index;
  Bytes body;
  // Cannot overflow: it is the running sum of sizes whose total CheckRows has already bounded.
  int32_t offset = 0;
  for (size_t r = 1; r <= rows.size(); ++r) {
    const size_t entry = rows[r - 1];
    const PackEntry& e = table.At(entry);
    const size_t got = pack.ReadStoredBodyInto(entry, body);
    // The offsets come from the stored sizes, so a short body would shift every later one.
    if (got != size_t(e.storedSize))
      return Error{RowLabel(r, table.Name(entry)) + ": the pack ends inside the entry's body (" +
                       std::to_string(got) + " of " + std::to_string(e.storedSize) +
                       " stored bytes at offset " + std::to_string(e.bodyOffset) + ")",
                   ErrorKind::Malformed};
    // The buffer is reused from row to row, so the length comes from got and not from the buffer's
    // size.
    if (Status s = file.Append(ByteView(body.data(), got)); !s) return s.failure();
    // The sizes are copied from the entry as they stand; the body is never decompressed. A first
    // row "a.txt" with 1000 stored and 2500 unpacked bytes gives "a.txt|0|1000|2500".
    index += FormatPatchIndexLine(
        {std::string(table.Name(entry)), offset, e.storedSize, e.unpackedSize});
    offset += e.storedSize;
    // Asked after the row's body is out but before the index is, so cancelling even on the last
    // row leaves the output without an index.
    if (progress && !progress(r, rows.size(), PatchProgressPercent(r, rows.size())))
      return Error{"the patch build was cancelled", ErrorKind::Cancelled};
  }

  const std::string enciphered = EncipherPatchIndex(AsBytes(index), keyText);
  if (Status s = file.Append(AsBytes(enciphered)); !s) return s.failure();
  PatchSummary summary;
  summary.entries = rows.size();
  summary.bodyBytes = total;
  // With that single 1000-byte row the index line is 19 bytes with its CR LF, 28 characters in
  // base64, so the file is 120 + 1000 + 28 = 1148 bytes.
  summary.fileSize = int64_t(PATCH_HEADER_SIZE) + total + int64_t(enciphered.size());
  return summary;
}

Result<PatchSummary> WritePatch(const Pack& pack, std::span<const size_t> rows,
                                const std::filesystem::path& output, std::string_view keyText,
                                const PatchProgress& progress) {
  // WritePatchTo repeats these two checks; making them here first refuses a bad request before the
  // output file is opened.
  if (Status s = CheckPatchIndexKey(keyText); !s) return s.failure();
  int64_t total = 0;
  if (Status s = CheckRows(pack, rows, total); !s) return s.failure();
  // Renaming the patch over the pack would throw the pack away.
  std::error_code ec;
  // Compares the files themselves, not the spelling of the paths, so a link to the pack is caught
  // too. With ec given, an output that does not exist yet yields false instead of an exception.
  if (std::filesystem::equivalent(output, pack.Path(), ec))
    return Error{"the patch file " + output.string() + " would replace the open pack"};

  AtomicFile file(output);
  if (Status s = file.Open(); !s) return s.failure();
  auto summary = WritePatchTo(
      pack, rows, [&file](ByteView bytes) { return file.Append(bytes); }, keyText, progress);
  if (!summary) return summary;
  // Reached only once the index has been appended; the returns above leave the file uncommitted.
  if (Status s = file.Commit(); !s) return s.failure();
  return summary;
}

namespace {

// The two numbers behind the banner. Both are at least zero once CheckPatchHeader has returned
// them.
struct PatchHeader {
  int32_t count = 0;
  int32_t block = 0;
};

// The longest index line a patch can hold: a name of a whole pack name field, three numbers
// of up to 11 characters, three bars and CR LF.
constexpr uint64_t MAX_INDEX_LINE = PACK_NAME_SIZE + 3 * 11 + 3 + 2;

// Checks the header bytes (at least PATCH_HEADER_SIZE) against the size of the whole file and
// says how long the index text behind the body block may be.
Result<PatchHeader> CheckPatchHeader(ByteView header, uint64_t fileSize) {
  // Must stay the first check: callers pass fewer header bytes when the file is short, and the
  // reads below as well as the subtraction from fileSize rely on a full header.
  if (fileSize < PATCH_HEADER_SIZE)
    return Error{"not a patch file: it is shorter than the " + std::to_string(PATCH_HEADER_SIZE) +
                     "-byte header",
                 ErrorKind::Malformed};
  if (AsText(header.first(PATCH_FORMAT_TAG.size())) != PATCH_FORMAT_TAG)
    return Error{
        "not a patch file: it does not begin with \"" + std::string(PATCH_FORMAT_TAG) + "\"",
        ErrorKind::Malformed};
  PatchHeader h;
  h.count = ReadLE32(header.data() + PATCH_BANNER_SIZE);
  h.block = ReadLE32(header.data() + PATCH_BANNER_SIZE + 4);
  if (h.count < 0)
    return Error{"the entry count is negative (" + std::to_string(h.count) + ")",
                 ErrorKind::Malformed};
  if (h.block < 0)
    return Error{"the body block size is negative (" + std::to_string(h.block) + ")",
                 ErrorKind::Malformed};
  if (uint64_t(h.block) > fileSize - PATCH_HEADER_SIZE)
    return Error{
        "the body block of " + std::to_string(h.block) + " bytes runs past the end of the file",
        ErrorKind::Malformed};
  // The index is deciphered in memory: a file whose index is longer than its count of lines
  // can fill is refused before any of it is read.
  const uint64_t indexSize = fileSize - PATCH_HEADER_SIZE - uint64_t(h.block);
  // Uses the rounding of Base64Encode, so the bound is exact for the longest lines. A count of
  // zero gives 2 / 3 * 4 = 0 in whole numbers, so such a patch must have an empty index.
  const uint64_t maxIndex = (uint64_t(h.count) * MAX_INDEX_LINE + 2) / 3 * 4;
  if (indexSize > maxIndex)
    return Error{"the index of " + std::to_string(indexSize) + " bytes is longer than " +
                     std::to_string(h.count) + " entries can need",
                 ErrorKind::Malformed};
  return h;
}

// Deciphers and parses the index text and checks it against the header.
Result<std::vector<PatchIndexLine>> ReadPatchIndexText(std::string_view text, const PatchHeader& h,
                                                       std::string_view keyText) {
  auto plain = DecipherPatchIndex(text, keyText);
  if (!plain) return plain.failure();
  // Deciphering cannot tell a wrong key; it shows here, as noise that does not split into lines,
  // which is why the message asks about the key.
  auto lines = ParsePatchIndex(AsText(*plain));
  if (!lines)
    return Error{
        "the patch index does not decipher into index lines (is the key right?): " + lines.error(),
        ErrorKind::Malformed};
  if (lines->size() != size_t(h.count))
    return Error{"the index has " + std::to_string(lines->size()) +
                     " lines but the header counts " + std::to_string(h.count) + " entries",
                 ErrorKind::Malformed};
  for (size_t i = 0; i < lines->size(); ++i) {
    const PatchIndexLine& line = (*lines)[i];
    // Added in 64 bits, because two valid 32-bit values can exceed the 32-bit range. ReadPatch
    // relies on this test when it casts both to size_t and cuts the body out of the block.
    if (line.offset < 0 || line.storedSize < 0 ||
        int64_t(line.offset) + line.storedSize > int64_t(h.block))
      return Error{"index line " + std::to_string(i + 1) + " (" + GbkToUtf8(line.name) +
                       "): its body of " + std::to_string(line.storedSize) + " bytes at offset " +
                       std::to_string(line.offset) + " does not fit the body block of " +
                       std::to_string(h.block) + " bytes",
                   ErrorKind::Malformed};
  }
  return lines;
}

}  // namespace

Result<PatchContents> ReadPatch(ByteView file, std::string_view keyText) {
  // The min keeps first() inside a file shorter than the header, which CheckPatchHeader then
  // refuses by its size.
  auto header = CheckPatchHeader(file.first(std::min(file.size(), PATCH_HEADER_SIZE)), file.size());
  if (!header) return header.failure();
  // Whatever follows the body block is taken as index text, so extra bytes at the end of the file
  // count as part of it.
  auto lines = ReadPatchIndexText(AsText(file.subspan(PATCH_HEADER_SIZE + size_t(header->block))),
                                  *header, keyText);
  if (!lines) return lines.failure();

  PatchContents contents;
  contents.bodyBlockSize = header->block;
  const ByteView bodies = file.subspan(PATCH_HEADER_SIZE, size_t(header->block));
  for (const PatchIndexLine& line : *lines)
    contents.bodies.push_back(bodies.subspan(size_t(line.offset), size_t(line.storedSize)));
  // Moved after the loop, which still reads the lines to cut out the bodies.
  contents.lines = std::move(*lines);
  return contents;
}

Result<std::vector<PatchIndexLine>> ReadPatchFileIndex(const std::filesystem::path& path,
                                                       std::string_view keyText) {
  auto file = FileHandle::OpenForRead(path.string(), "cannot open it");  // a pipe: refused below
  if (!file) return file.failure();
  const auto st = file->Identity("cannot read it");
  if (!st || !st->regular)
    return Error{"cannot read it: not a regular file", ErrorKind::CannotOpen};
  // Reads `size` bytes at `offset`; a file that changes size meanwhile is an error.
  auto readAt = [&](uint64_t offset, size_t size) -> Result<Bytes> {
    Bytes out(size);
    int error = 0;
    const size_t got = file->ReadAt(int64_t(offset), out.data(), size, &error);
    if (error) return Error{std::string("cannot read it: ") + std::strerror(error), ErrorKind::Io};
    // The sizes asked for below lie within the size measured when the file was opened, so a short
    // read without an error means the file has shrunk.
    if (got < size)
      return Error{"cannot read it: it became shorter while being read", ErrorKind::Changed};
    return out;
  };
  const uint64_t size = uint64_t(st->size);
  auto headerBytes = readAt(0, size_t(std::min<uint64_t>(size, PATCH_HEADER_SIZE)));
  if (!headerBytes) return headerBytes.failure();
  auto header = CheckPatchHeader(*headerBytes, size);
  if (!header) return header.failure();
  const uint64_t indexAt = PATCH_HEADER_SIZE + uint64_t(header->block);
  // The subtraction cannot wrap, since the header check bounds the block by the file size. For the
  // 1148-byte file with a 1000-byte block this reads 28 bytes at offset 1120.
  auto index = readAt(indexAt, size_t(size - indexAt));
  if (!index) return index.failure();
  return ReadPatchIndexText(AsText(*index), *header, keyText);
}

}  // namespace zrk
