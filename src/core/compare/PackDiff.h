#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Result.h"
#include "core/names/NamePatterns.h"
#include "core/pack/Pack.h"

namespace zrk {

/// How an entry differs between the old side and the new one.
enum class DiffStatus : char {
  Added = 'A',    ///< only on the new side: a new pack's entry, or a file no entry maps to
  Removed = 'D',  ///< only on the old side: an old pack's entry, or one whose file is missing
  Changed = 'M',  ///< on both sides, with different unpacked content
};

/// One entry, or file, that differs.
struct DiffLine {
  DiffStatus status = DiffStatus::Changed;
  /// The name as one line of text, as `zrk list` prints it; lines are sorted by it.
  std::string text;
  /// The GBK entry name; for a new file, the name it is added under. Empty when a new file
  /// has no such name, and then `nameError` says why.
  std::string name;
  std::string nameError;
  size_t oldIndex = 0;   ///< the entry on the old side (the pack, against a folder); 0 if none
  size_t newIndex = 0;   ///< the entry in the new pack; 0 if none, and against a folder
  int64_t oldSize = -1;  ///< the old side's unpacked size as its record declares it; -1 if none
  int64_t newSize = -1;  ///< the new side's: the record's, or the file's size; -1 if none
  /// Against a folder: the file's path below it ('/'-separated, as on disk); else empty.
  std::string file;
};

/// Something that was not compared as it stands, with the reason.
struct DiffNote {
  std::string text;  ///< the entry or file, as one line of text
  std::string reason;
};

/// The outcome of a comparison.
struct DiffResult {
  std::vector<DiffLine> lines;  ///< sorted by text (byte order), then by status
  std::vector<DiffNote> notes;  ///< sorted by text
  size_t compared = 0;          ///< entries found on both sides, whose content was compared
};

/// How a comparison runs.
struct DiffOptions {
  unsigned threads = 2;  ///< threads that read and unpack; at least one
  /// Called with the pairs compared so far and their number, on any of the threads but never
  /// on two at once. Return false to stop: the comparison then fails with kind Cancelled.
  std::function<bool(size_t done, size_t total)> progress;
  /// Entries and files left out, as if neither side held them (nothing when null): an entry
  /// that matches, and against a folder also an entry whose file matches and a file whose
  /// entry matches, is neither compared, listed nor noted. Must outlive the comparison.
  const NamePatterns* exclude = nullptr;
};

/// Compares two packs entry by entry, by unpacked content. Entries pair up by name, byte for
/// byte; a name that stands in a pack several times pairs its first entry with the other
/// pack's first, its second with the second, and so on. Stored bytes are compared first, and
/// only where they differ are both bodies unpacked. A body that does not unpack counts as the
/// empty file that unpack writes for it, and is noted. Both packs' bodies must stay where the
/// tables say while it runs (open them for reading bodies, or lock them for it).
Result<DiffResult> DiffPacks(const Pack& oldPack, const Pack& newPack,
                             const DiffOptions& options = {});

/// The new pack's entries that a comparison of two packs found added or changed, as 1-based
/// indexes in table order: what a patch from the old pack to the new one carries.
std::vector<size_t> AddedOrChanged(const DiffResult& diff);

/// Compares a pack (the old side) with a folder laid out as unpack writes it (the new side):
/// each entry with the file unpack writes it to, by content; where that path has no file, with
/// the one file that no entry maps to and whose path differs from it only in A-Z case. An
/// entry whose file is missing is Removed; a file no entry maps to is Added, under the name
/// unpack would read back. Entries
/// unpack writes no file for, and links or other things that are not regular files, are noted
/// and not compared. No link is followed. The same conditions on the pack as DiffPacks.
Result<DiffResult> DiffPackWithFolder(const Pack& pack, const std::filesystem::path& folder,
                                      const DiffOptions& options = {});

/// The entry name (GBK) of a file at `relPath` ('/'-separated UTF-8) below an unpack folder:
/// "..\" and the path with backslashes, letters as they are. Fails when the name has no GBK
/// form, when the rule of every new name (MakeNewEntryName) refuses it, or when it would
/// unpack to another path.
Result<std::string> EntryNameForFile(std::string_view relPath);

/// Opens the regular file `relPath` below the open folder `baseFd` for reading, never
/// following a link on the way. `shown` names it in messages.
Result<int> OpenFileBelow(int baseFd, const std::string& relPath, const std::string& shown);

/// Reads the whole regular file `relPath` below the open folder `baseFd`, as OpenFileBelow
/// opens it, into `out` (resized to the content). Refuses a file larger than an entry holds.
Status ReadFileBelow(int baseFd, const std::string& relPath, const std::string& shown, Bytes& out);

}  // namespace zrk
