#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/EntryTable.h"
#include "core/base/Result.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FileHandle.h"

namespace zrk {

/// How a pack is opened. Other programs may read and change the same pack: every write
/// holds the pack's lock and first checks that the file still matches the table.
enum class OpenMode {
  ReadWrite,  ///< for writing where possible; a read-only file or medium opens read-only
  ReadOnly,   ///< for reading the directory only
  /// For reading bodies through the table for the pack's whole life: no other program may
  /// move a body meanwhile, so what the directory said stays true for every body.
  ReadBodies,
  /// For writing (read-only where it must be), holding the pack's write lock from the
  /// directory read until the pack is closed: the table cannot go stale.
  Exclusive,
};

/// How long a lock request waits for another program before it fails: 5 s unless the
/// environment variable ZRK_LOCK_WAIT gives a number of seconds.
std::chrono::milliseconds PackLockWait();
/// Sets how long lock requests wait (tests, tools with their own option).
void SetPackLockWait(std::chrono::milliseconds wait);

/// How a compaction treats what a new file cannot keep.
struct CompactOptions {
  /// Compact a pack that other names (hard links) share too: they go on naming the old file.
  bool splitHardLinks = false;
};

/// The write lock of the pack that a path names, for a program about to put a whole new file
/// in its place (a pack made anew over an old one): no writer is then half-way through the old
/// file, and one that waited for it finds the pack replaced instead of writing to a file that
/// no name leads to.
class PackReplaceLock {
 public:
  PackReplaceLock() = default;
  PackReplaceLock(PackReplaceLock&& other) noexcept;
  PackReplaceLock& operator=(PackReplaceLock&& other) noexcept;
  ~PackReplaceLock();

  /// Takes the lock of the file at `path`, waiting as long as PackLockWait(); holds nothing
  /// when no regular file is there. Fails with kind Busy when another program keeps it.
  static Result<PackReplaceLock> Take(const std::string& path);
  /// Checks, right before the new file takes the name, that `path` still leads to the file
  /// locked (or still to none): fails with kind Changed when another program replaced or made
  /// it meanwhile.
  Status CheckStillNamed() const;

 private:
  FileHandle file_;  // closing it lets the lock go
  std::string path_;
  bool named_ = false;  // a regular file was there, this one
  uint64_t device_ = 0, inode_ = 0;
};

/// An open pack file and its directory. Reads work at absolute offsets and may run on
/// several threads at once; writes happen on one thread, while no reader uses the table.
class Pack {
 public:
  /// Keeps other programs from moving a body while a job reads bodies through the table.
  class BodyReadLock {
   public:
    BodyReadLock() = default;
    explicit BodyReadLock(const Pack* pack) : pack_(pack) {}
    BodyReadLock(BodyReadLock&& other) noexcept : pack_(std::exchange(other.pack_, nullptr)) {}
    BodyReadLock& operator=(BodyReadLock&& other) noexcept;
    ~BodyReadLock();

   private:
    const Pack* pack_ = nullptr;
  };

  ~Pack();
  Pack(const Pack&) = delete;
  Pack& operator=(const Pack&) = delete;

  /// Opens an existing pack (never creates one) and reads its directory. A negative count,
  /// a directory past the end of the file or one too large for memory is refused.
  /// `progress`, when given, hears after each block of records how many of how many were
  /// read; returning false stops the read, which then fails as Cancelled. While the open waits
  /// for another program's lock, it is asked with 0 of 0 at least every 50 ms: returning
  /// false ends the wait at once, with the same failure and nothing locked.
  static Result<std::unique_ptr<Pack>> Open(
      const std::string& path, OpenMode mode = OpenMode::ReadWrite,
      const std::function<bool(size_t done, size_t total)>& progress = {});

  /// The path the pack was opened with.
  const std::string& Path() const { return path_; }
  /// True when writes are refused because the pack could only be opened for reading.
  bool IsReadOnly() const { return readOnly_; }
  /// The directory.
  const EntryTable& Entries() const { return table_; }
  /// The directory, for attaching remarks.
  EntryTable& Entries() { return table_; }
  /// Current length of the file in bytes.
  Result<int64_t> FileSize() const;

  /// Starts a job that reads bodies through the table (export, patch building): holds a shared
  /// lock until the returned object goes, so that other programs cannot move a body meanwhile.
  /// Fails (kind Changed) when another program changed the file since the table was read, or
  /// (kind Busy) when one is writing and does not finish in time.
  Result<BodyReadLock> LockBodiesForReading() const;
  /// Tells whether the file still is what the table was read from: fails with kind Changed
  /// when another program has written to it, or replaced it, since. While another program
  /// writes, it waits for it up to `wait` (PackLockWait() without it), then fails as Busy.
  Status CheckUnchanged() const { return CheckUnchanged(PackLockWait()); }
  Status CheckUnchanged(std::chrono::milliseconds wait) const;

  /// Reads the stored bytes of entry `index` (1-based); fewer when the file ends early, none
  /// for an index outside the table.
  Bytes ReadStoredBody(size_t index) const;
  /// Reads the stored bytes of entry `index` into a reusable buffer; returns the count read.
  size_t ReadStoredBodyInto(size_t index, Bytes& buffer) const;
  /// Reads the unpacked content of entry `index`. An entry that declares no content reads as
  /// empty bytes; a body that cannot be read or does not unpack is an error (Malformed for
  /// damage, Io for a failed read), never empty bytes.
  Result<Bytes> ReadContent(size_t index) const;
  /// Reads up to `size` bytes at an absolute offset.
  size_t ReadAt(int64_t offset, uint8_t* out, size_t size) const;

  /// Gives entry `index` a new body: appends it at the end of the file, then points the
  /// record at it. On failure the file's record and the table are unchanged.
  Status RewriteEntryBody(size_t index, ByteView content);
  /// A new body for entry `index` (1-based), already packed for storage.
  struct BodyChange {
    size_t index = 0;
    StoredBody body;
  };
  /// Gives several entries new bodies with one flush to disk: appends them all at the end of
  /// the file, makes them durable, then points each record at its own, in order. On failure
  /// the records pointed before it hold their new bodies and the others their old ones, in
  /// the file and in the table alike; `done` (when given) counts the first.
  Status RewriteEntryBodies(std::span<const BodyChange> changes, size_t* done = nullptr);
  /// Removes entries (1-based indexes, any order, repeats allowed) in one locked write: the
  /// records after each hole move down and the count goes down; the bodies stay behind as
  /// unused bytes. All or nothing, even when the program is killed half-way (see
  /// HasUnfinishedChange).
  Status RemoveEntries(std::vector<size_t> indexes);
  /// Gives entry `index` a new name, written into its record in place; RenameEntries with
  /// one pair.
  Status RenameEntry(size_t index, std::string_view newName);
  /// Renames many entries in one locked write, all or nothing, even when the program is
  /// killed half-way. Each pair is a 1-based index and its new GBK name, already checked by
  /// the caller's rules for new names; an index may appear once. Refuses (kind RefusedName,
  /// nothing written) a name that does not fit a record, two pairs with one new name, and a
  /// new name that an entry keeps after the renames; names may change places (a to b, b to a).
  Status RenameEntries(std::vector<std::pair<size_t, std::string>> renames);
  /// True when the pack holds a removal or rename that a killed program did not finish and
  /// that this object could not finish (the pack was opened only for reading). The table
  /// reads as if it were finished; the next program that opens the pack for writing finishes
  /// it, and until then other readers (the game) may see a record doubled.
  bool HasUnfinishedChange() const { return unfinished_; }
  /// What a compaction did.
  struct CompactSummary {
    int64_t sizeBefore = 0;  ///< bytes of the pack before
    int64_t sizeAfter = 0;   ///< bytes of the new pack
  };
  /// The number of names the pack's file has besides the one it was opened by (hard links).
  Result<int64_t> OtherHardLinks() const;
  /// Writes the pack anew without unused bytes: the header, the records (names, order and
  /// every other byte kept) re-pointed at bodies laid out in table order, then the bodies.
  /// The new file is made without a name beside the pack, with its mode, owner and group
  /// (where the system lets this process give them), checked, and put in the pack's place
  /// under the pack's write lock, once the pack's name still leads to the file locked; a
  /// failure, a stop (`progress` returning false) or a crash leaves the old pack as it was. A
  /// pack with other hard links is refused unless the options allow it. Afterwards this
  /// object still reads the old file: open the pack again.
  Result<CompactSummary> Compact(
      const std::function<bool(size_t done, size_t total)>& progress = {},
      const CompactOptions& options = {});
  /// Adds an entry: body, record after the directory, then the count. A body that lies where
  /// the record must go is moved to the end first. Returns the new 1-based index.
  Result<size_t> AppendEntry(std::string_view name, ByteView content);

 private:
  class WriteLock;
  // What the file looked like when the table last matched it.
  struct Signature {
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Signature&) const = default;
  };

  Pack(FileHandle file, std::string path, bool readOnly);
  static Result<std::unique_ptr<Pack>> OpenOnce(
      const std::string& path, OpenMode mode,
      const std::function<bool(size_t done, size_t total)>& progress);
  Status ReadDirectory(const std::function<bool(size_t done, size_t total)>& progress = {});
  Result<Signature> ReadSignature() const;
  Status CheckUnchangedLocked(std::span<const size_t> records) const;
  Result<WriteLock> BeginWrite(std::span<const size_t> records);
  Status LockBodiesExclusively(const WriteLock& write);
  Status AcquireBodyShare() const;
  void ReleaseBodyShare() const;
  Status WriteAll(int64_t offset, ByteView bytes);
  Status AppendBody(int64_t end, ByteView body);
  Status CheckWritable() const;
  Status FinishUnfinishedChange();
  // A body moved out of the way of a new record: where it was, and where it went.
  struct MovedBody {
    int32_t from = 0, size = 0, to = 0;
  };
  // A record whose body offset is to change.
  struct NewBodyOffset {
    size_t index = 0;
    int32_t offset = 0;
  };
  Status MoveBodyToEnd(size_t index, int64_t& end, std::vector<MovedBody>& moved,
                       std::vector<NewBodyOffset>& repoint);
  Status WriteBodyOffsets(const std::vector<NewBodyOffset>& repoint);

  FileHandle file_;
  std::string path_;
  bool readOnly_ = false;
  bool holdsWriteLock_ = false;  // Exclusive mode: the write lock is held for the pack's life
  bool unfinished_ = false;      // a journal lies at the end of the file, laid over the table
  int32_t countOnDisk_ = 0;      // the count as the file held it when the table was read
  Signature signature_;
  EntryTable table_;
  // Shared body locks of this one open file are not counted by the kernel: count them here.
  mutable std::mutex bodyShareMutex_;
  mutable int bodyShares_ = 0;
};

}  // namespace zrk
