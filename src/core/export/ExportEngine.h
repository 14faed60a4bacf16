#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Result.h"
#include "core/images/ImageConvert.h"
#include "core/names/EntryNames.h"
#include "core/pack/Pack.h"

namespace zrk {

/// Called with the number of entries settled so far and the number asked for. Return false
/// to cancel. It is called on the thread that runs the export and on the worker threads,
/// but never on two at once, with `done` never going down (while files already there are
/// compared, the same count may come again, so that a long comparison can be cancelled);
/// keep it cheap (it may be called once per entry, at most about a thousand times for a large
/// export).
using ExportProgress = std::function<bool(size_t done, size_t total)>;

/// What to export and where.
struct ExportRequest {
  /// The pack to read; it must outlive the export and stay unchanged while it runs.
  const Pack* pack = nullptr;
  /// 1-based entry indexes in the order they would be written one after another (ascending
  /// rows of a list); nullopt means every entry in table order.
  std::optional<std::vector<size_t>> entries;
  /// The output folder; it is created when missing.
  std::filesystem::path outputDir;
  ExportLayout layout = ExportLayout::Tree;
  /// Worker threads that read, unpack and write; at least one.
  unsigned threads = 2;
  /// Keep a file that is already at an entry's path rather than replace it; where two
  /// entries go to the same path, the earlier one is written and the later one kept out.
  bool keepExisting = false;
  /// Before anything is written, compare each regular file already at an entry's path with
  /// what the entry writes there (ContentAsWritten, or its PNG picture): the sizes first, the
  /// bytes only when the sizes match. A file that holds it already is left as it is and listed
  /// in ExportResult::unchanged; one that holds other content is replaced. Ignored with
  /// keepExisting, which keeps every file there without reading it.
  bool skipUnchanged = false;
  /// With skipUnchanged: when any file at an entry's path holds other content than the
  /// entry's (or cannot be read to tell), write nothing at all, not even a folder, and list
  /// those files in ExportResult::inTheWay.
  bool refuseChanged = false;
  /// Stop at the first file or folder that cannot be written for want of room (a full disk,
  /// a quota reached): that entry is a problem of kind NoSpace, the entries not yet reached
  /// are in no list, and ExportResult::outOfSpace is set. Without it the export goes on with
  /// the next entry.
  bool stopWhenFull = false;
  /// Where a later entry would go to the same file as an earlier one, write it under a name
  /// of its own, "name (2).ext" (then 3, 4…), instead of over the earlier one.
  bool distinctNames = false;
  /// Optional progress report and cancel.
  ExportProgress progress;
  /// Writes DDS, TGA, BMP and JPG entries as PNG files, named with ".png" in place of their
  /// extension; other entries are written as they are. A picture that does not decode is
  /// reported and not written.
  bool imagesAsPng = false;
  /// How imagesAsPng decodes a picture, called on the worker threads; empty means the
  /// library's own decoders.
  ImageDecoder decodeImage;
  /// Bytes that the workers may hold at once for the entries in hand (stored, unpacked and,
  /// with imagesAsPng, decoded); 0: DefaultMemoryBudget(). A worker whose entry does not fit
  /// waits for others to finish; an entry larger than the whole budget is written alone.
  uint64_t memoryBudget = 0;
};

/// An entry that was not exported as it is, with the reason in plain words.
struct ExportProblem {
  size_t index = 0;                   ///< the entry's 1-based index
  std::string reason;                 ///< e.g. "the body does not unpack; written as an empty file"
  bool writtenEmpty = false;          ///< true when an empty file stands in for the content
  ErrorKind kind = ErrorKind::Other;  ///< what kind of failure the reason describes
};

/// The outcome of an export.
struct ExportResult {
  size_t total = 0;  ///< entries asked for
  /// Entries written with their content, in request order.
  std::vector<size_t> written;
  /// Entries written as an empty file, refused, or not written, in request order.
  std::vector<ExportProblem> problems;
  /// Entries not written because a later entry in the request goes to the same file (which
  /// a one-by-one export would have overwritten); each pair is (entry, the later entry).
  std::vector<std::pair<size_t, size_t>> replaced;
  /// With keepExisting: entries not written because a file was already at their path.
  std::vector<size_t> kept;
  /// With distinctNames: entries written under a name of their own, with that path.
  std::vector<std::pair<size_t, std::filesystem::path>> renamed;
  /// With skipUnchanged: entries whose file already held their content and was left as it was.
  std::vector<size_t> unchanged;
  /// With refuseChanged: the entries whose file holds other content, with that file's path, in
  /// request order. When there are any, nothing was written, not even a folder, and the
  /// entries that would have been written are in no other list.
  std::vector<std::pair<size_t, std::filesystem::path>> inTheWay;
  /// True when the progress callback asked to stop; entries not yet reached are in no list.
  bool cancelled = false;
  /// With stopWhenFull: true when the export stopped for want of room; entries not yet
  /// reached are in no list.
  bool outOfSpace = false;
  /// True when two entries of the request go to one file (the later one replaces the earlier,
  /// or with keepExisting is kept out), whether or not the export reached them.
  bool sharedFiles = false;
};

/// Why an entry that declares content is written as an empty file.
enum class BodyFault : uint8_t {
  None,
  OutsideThePack,  ///< its stored bytes lie outside the pack, wholly or in part
  DoesNotUnpack,   ///< its stored bytes are there but do not unpack
};

/// How many of entry `e`'s stored bytes a pack file of `fileSize` bytes holds: none when the
/// body starts outside the file, and never more than the file holds, so that a forged size
/// cannot claim memory.
size_t StoredBytesInFile(const PackEntry& e, int64_t fileSize);

/// The content that exporting writes for entry `index` of `pack` (a file of `fileSize`
/// bytes): its unpacked bytes, or no bytes when it declares none. A body outside the file or
/// one that does not unpack gives no bytes too, as the empty file written for it, and `fault`
/// says which. `stored` and `unpacked` are the calling thread's buffers; the view points into
/// them.
ByteView ContentAsWritten(const Pack& pack, size_t index, int64_t fileSize, Bytes& stored,
                          Bytes& unpacked, BodyFault& fault);

/// Writes the requested entries below the output folder, unpacked, in parallel and with the
/// outcome of writing them one after another in request order: where two entries go to the
/// same file, the later one wins. Each file is written under a temporary name and renamed,
/// so that neither a failure nor a cancel leaves a half-written file. A name whose path
/// would leave the output folder is refused, and so is one whose path meets a symbolic link
/// below it: nothing is ever written through a link (the output folder itself may be one). An
/// entry whose file would replace the pack being read (under any of its names) is refused.
/// With skipUnchanged, the files already there are compared before anything is written.
/// Fails as a whole only when the output folder cannot be made or the request is malformed.
Result<ExportResult> ExportEntries(const ExportRequest& request);

}  // namespace zrk
