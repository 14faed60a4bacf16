#pragma once
// Inside the library only: the journal that makes a change of many directory bytes (a
// removal, renames) all-or-nothing.
//
// The new bytes are first appended, whole and checksummed, behind everything else in the pack
// and flushed; only then are they copied in place, flushed again, and the file is cut back to
// its old length. A writer killed at any moment leaves either no whole journal (and the old
// directory untouched) or a whole journal at the end of the file, which the next program that
// takes the write lock copies in place again before it reads the directory; a program that
// only reads lays it over what it reads. The journal lives in the pack itself, so that it
// follows the pack through every name and link and needs no right to write in the pack's
// folder; to every reader that does not know it, it is unused bytes after the bodies.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Result.h"
#include "core/system/FileHandle.h"

namespace zrk {

/// A whole journal found at the end of a pack.
struct PackJournal {
  /// New bytes for the header and directory, as the journal holds them.
  struct Patch {
    int64_t offset = 0;  ///< where they belong
    int64_t length = 0;
    int64_t at = 0;  ///< where the journal holds them
  };
  int64_t start = 0;  ///< where the journal begins: the pack's length without it
  std::vector<Patch> patches;

  /// Lays the journal's bytes over `size` bytes read from the pack (open as `fd`) at
  /// `offset`, so that they read as they will once the journal is copied in place.
  Status Overlay(NativeFile fd, int64_t offset, uint8_t* bytes, size_t size) const;
};

/// Reads the journal at the end of the pack open as `fd` (`fileSize` bytes long): nothing when
/// there is none, or only a torn one that a killed writer left before it was whole.
Result<std::optional<PackJournal>> ReadPackJournal(NativeFile fd, int64_t fileSize);

/// Copies a journal that ReadPackJournal found in place, flushes, and cuts the file back to
/// its length without the journal. The write lock must be held.
Status FinishPackJournal(NativeFile fd, const PackJournal& journal);

/// Writes new header and directory bytes into a pack through a journal. The write lock must
/// be held from construction to the end of Commit. Until Commit has made the journal whole,
/// the pack reads as before, and a writer that goes without Commit cuts the partial journal
/// off again; once it is whole, the change is made, by Commit or by the next writer.
class JournalWriter {
 public:
  /// Starts a journal at the end of the pack open as `fd`, which is `fileSize` bytes long.
  JournalWriter(NativeFile fd, int64_t fileSize);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  /// Adds new bytes for `offset`, where the header or directory lies. Bytes for one place may
  /// come in several calls, each going on where the last ended.
  Status Add(int64_t offset, ByteView bytes);
  /// Makes the journal whole: from here on the change counts, done or not.
  Status Seal();
  /// Seals the journal, then copies it in place and cuts it off. A failure after the journal
  /// is whole says so in its message: the next writer finishes the change.
  Status Commit();

 private:
  NativeFile fd_;
  int64_t start_;
  int64_t end_;
  uint64_t sum_;
  std::vector<PackJournal::Patch> patches_;
  bool whole_ = false;
};

}  // namespace zrk
