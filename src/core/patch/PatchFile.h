#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Result.h"
#include "core/pack/Pack.h"

namespace zrk {

/// Size of the banner that opens every patch file.
inline constexpr size_t PATCH_BANNER_SIZE = 112;
/// Offset of the body block: the banner, the entry count and the body block size.
inline constexpr size_t PATCH_HEADER_SIZE = 120;
/// The format tag at the start of the banner.
inline constexpr std::string_view PATCH_FORMAT_TAG = "VELPATCH V0.2";

/// The 112 banner bytes: the format tag followed by the credit text.
std::string_view PatchBanner();

/// One line of a patch index: an entry's name and where its stored bytes lie in the body
/// block.
struct PatchIndexLine {
  std::string name;  ///< GBK, as the pack holds it
  int32_t offset = 0;
  int32_t storedSize = 0;
  int32_t unpackedSize = 0;
};

/// The index line "name|offset|stored|unpacked" followed by CR LF.
std::string FormatPatchIndexLine(const PatchIndexLine& line);

/// Splits a deciphered index into its lines. Fails, naming the line, when a line does not end
/// in CR LF or its numbers are not plain decimal 32-bit integers.
Result<std::vector<PatchIndexLine>> ParsePatchIndex(std::string_view text);

/// The percentage the progress bar shows after `row` of `rows` rows, as the truncated
/// (row / rows) x 100 in double precision.
int PatchProgressPercent(size_t row, size_t rows);

/// Called after each row is written with the row's 1-based number, the row count and the
/// percentage; returning false cancels the build, leaving nothing behind.
using PatchProgress = std::function<bool(size_t row, size_t rows, int percent)>;

/// What a finished build wrote.
struct PatchSummary {
  size_t entries = 0;     ///< rows written, duplicates included
  int64_t bodyBytes = 0;  ///< the body block size
  int64_t fileSize = 0;   ///< the whole patch file
};

/// Writes a patch file of the given entries (1-based indexes into the pack's table, in row
/// order; an entry may appear more than once) with the index enciphered under `keyText`.
/// The file is written aside and renamed into place, so a failed or cancelled build leaves
/// any previous file untouched. Refused before anything is written: a row whose index lies
/// outside the table, whose stored size is negative or whose name holds a line break, a key
/// that CheckPatchIndexKey rejects, bodies too large for the 32-bit block size, an output
/// that is the pack itself. Refused while writing: a body the pack cuts short. Every message
/// names the row (1-based) at fault. Safe to run on a worker thread while nothing writes to
/// the pack.
Result<PatchSummary> WritePatch(const Pack& pack, std::span<const size_t> rows,
                                const std::filesystem::path& output, std::string_view keyText,
                                const PatchProgress& progress = {});

/// Takes the next bytes of a patch file as WritePatchTo makes it.
using PatchSink = std::function<Status(ByteView bytes)>;

/// Writes the same bytes as WritePatch, in file order, to `sink` (for a stream such as
/// standard output). Everything that can be refused up front is refused before the first
/// byte; a failure later leaves the bytes given so far with the sink.
Result<PatchSummary> WritePatchTo(const Pack& pack, std::span<const size_t> rows,
                                  const PatchSink& sink, std::string_view keyText,
                                  const PatchProgress& progress = {});

/// A patch file read back and checked.
struct PatchContents {
  std::vector<PatchIndexLine> lines;  ///< in row order
  int64_t bodyBlockSize = 0;
  /// The stored bytes of line `i` (0-based), inside the file bytes the contents were read
  /// from; only valid while those bytes live.
  std::vector<ByteView> bodies;
};

/// Reads a whole patch file held in memory: checks the banner's format tag, the counts, the
/// base64 index and its deciphered lines, and that every body lies inside the body block.
/// Never reads outside `file`. A wrong key shows as an index that does not parse.
/// An index longer than its count of lines could fill is refused before it is deciphered.
Result<PatchContents> ReadPatch(ByteView file, std::string_view keyText);

/// The same checks on the patch file at `path`, reading only its header and its index: the
/// body block is measured but not read, so a file of any size costs memory for its index
/// alone. Messages do not name the file.
Result<std::vector<PatchIndexLine>> ReadPatchFileIndex(const std::filesystem::path& path,
                                                       std::string_view keyText);

}  // namespace zrk
