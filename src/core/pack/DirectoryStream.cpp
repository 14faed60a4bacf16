/*
 * Reads a pack's directory block by block, holding a shared table lock only during each read, so a
 * writer can run in between. Opening records the size, modification time and entry count; each
 * later block compares them with the file under the lock and fails if they differ. When a journal
 * is present, its bytes are laid over those read from disk. Records are decoded from the buffer
 * that the last successful block read filled, so that read must come first.
 */
#include "core/pack/DirectoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/names/Gbk.h"
#include "core/pack/DirectoryRecords.h"
#include "core/pack/Pack.h"
#include "core/pack/PackJournal.h"
#include "core/pack/PackLockBytes.h"
#include "core/system/FileIo.h"
#include "core/system/FileLock.h"

namespace zrk {
namespace {

// Holds the shared table lock of one block's read.
class SharedTableLock {
 public:
  explicit SharedTableLock(NativeFile fd) : fd_(fd) {}
  ~SharedTableLock() {
    if (held_) UnlockByte(fd_, TABLE_LOCK_BYTE);
  }
  Status Take(const std::string& path) {
    auto locked = LockByte(fd_, TABLE_LOCK_BYTE, LockType::Shared, PackLockWait());
    if (!locked)
      return locked.kind() == ErrorKind::Busy ? PackBusyError(path, true)
                                              : Error{path + ": " + locked.error(), locked.kind()};
    // A call that succeeds may still report something other than Granted; the read then goes
    // ahead, and the destructor has nothing to release.
    held_ = *locked == LockOutcome::Granted;
    return Status::Ok();
  }

 private:
  NativeFile fd_;
  bool held_ = false;
};

}  // namespace

DirectoryStream::DirectoryStream(FileHandle file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {}

DirectoryStream::~DirectoryStream() = default;

Result<std::unique_ptr<DirectoryStream>> DirectoryStream::Open(const std::string& path) {
  // A pack compacted while this open waited for its lock is a new file under the old name:
  // the open starts again on it.
  for (int attempt = 1;; ++attempt) {
    auto opened = FileHandle::OpenForRead(path, "cannot open " + path);  // a pipe: refused below
    if (!opened) return opened.failure();
    const NativeFile fd = opened->Native();
    std::unique_ptr<DirectoryStream> stream(new DirectoryStream(std::move(*opened), path));
    const auto st = stream->file_.Identity("cannot look at the pack");
    if (!st || !st->regular)
      return Error{"cannot open " + path + ": not a regular file", ErrorKind::CannotOpen};
    // Declared after the stream, so a failure or a retry releases the lock before the file closes.
    SharedTableLock lock(fd);
    if (Status s = lock.Take(path); !s) return s.failure();
    const auto named = IdentityOfPath(path);
    const bool replaced = !named || !named->SameFile(*st);
    // A path that can't be looked up counts as replaced too. The fifth attempt no longer retries
    // and reads the file it has open.
    if (replaced && attempt < 5) continue;
    if (Status s = stream->ReadCountLocked(); !s) return Error{path + ": " + s.error(), s.kind()};
    return stream;
  }
}

// The caller must hold the table lock, so that the size, time, journal and count belong together.
Status DirectoryStream::ReadCountLocked() {
  const auto st = file_.Identity("cannot read the pack");
  if (!st) return Error{st.error(), ErrorKind::Io};
  size_ = st->size;
  mtimeSec_ = st->mtimeSec;
  mtimeNsec_ = st->mtimeNsec;
  auto journal = ReadPackJournal(file_.Native(), size_);
  if (!journal) return journal.failure();
  if (!journal->has_value()) {
    const auto count = ReadDirectoryCount(file_.Native(), size_);
    if (!count) return count.failure();
    count_ = countOnDisk_ = *count;
    return Status::Ok();
  }
  journal_ = std::make_unique<PackJournal>(std::move(**journal));
  uint8_t countBytes[4] = {};
  int readError = 0;
  if (file_.ReadAt(PACK_COUNT_OFFSET, countBytes, 4, &readError) != 4)
    return PackReadFailure(readError ? readError : EIO);
  // The count is kept as it stands on disk, before the overlay, because CheckSameFileLocked
  // compares it with raw bytes; count_ takes the overlaid value.
  countOnDisk_ = ReadLE32(countBytes);
  if (Status s = journal_->Overlay(file_.Native(), PACK_COUNT_OFFSET, countBytes, 4); !s) return s;
  count_ = ReadLE32(countBytes);
  // With a journal, the directory must end by the journal's start, not merely by the end of the
  // file.
  return CheckDirectoryCount(count_, journal_->start);
}

Status DirectoryStream::CheckSameFileLocked() const {
  const auto st = file_.Identity("cannot read the pack");
  if (!st) return Error{st.error(), ErrorKind::Io};
  uint8_t countBytes[4] = {};
  // The count is compared only after all four bytes were read; a short or failed read counts as a
  // change.
  const bool same = st->size == size_ && st->mtimeSec == mtimeSec_ && st->mtimeNsec == mtimeNsec_ &&
                    file_.ReadAt(PACK_COUNT_OFFSET, countBytes, 4) == 4 &&
                    ReadLE32(countBytes) == countOnDisk_;
  if (same) return Status::Ok();
  return Error{"the pack " + path_ + " was changed by another program while it was read; " +
                   "run the command again",
               ErrorKind::Changed};
}

Result<size_t> DirectoryStream::NextBlock() {
  const size_t total = size_t(count_);
  if (next_ >= total) return size_t(0);
  const size_t n = std::min(RECORDS_PER_BLOCK, total - next_);
  // The first block is the largest, so the buffer is sized once: 5000 records come as 2048, 2048
  // and 904.
  if (block_.empty()) block_.resize(std::min(RECORDS_PER_BLOCK, total) * PACK_RECORD_SIZE);
  SharedTableLock lock(file_.Native());
  if (Status s = lock.Take(path_); !s) return s.failure();
  // A writer may have run since the count or the last block was read: a different size,
  // time or count ends the stream rather than mix two tables.
  if (Status s = CheckSameFileLocked(); !s) return s.failure();
  const size_t want = n * PACK_RECORD_SIZE;
  int readError = 0;
  if (file_.ReadAt(PACK_DIRECTORY_OFFSET + int64_t(next_) * PACK_RECORD_SIZE, block_.data(), want,
                   &readError) != want)
    return readError ? PackReadFailure(readError)
                     : Error{"cannot read the directory: the file was cut short while reading",
                             ErrorKind::Io};
  if (journal_) {
    if (Status s = journal_->Overlay(file_.Native(),
                                     PACK_DIRECTORY_OFFSET + int64_t(next_) * PACK_RECORD_SIZE,
                                     block_.data(), want);
        !s)
      return s.failure();
  }
  // The position moves only after the read and overlay succeed. In the second block blockFirst_ is
  // 2048, so its record 0 gets index 2049.
  blockFirst_ = next_;
  next_ += n;
  return n;
}

// Here k counts from 0 and must be below the number NextBlock last returned.
DirectoryRecord DirectoryStream::Record(size_t k) const {
  const uint8_t* rec = block_.data() + k * PACK_RECORD_SIZE;
  DirectoryRecord r;
  r.index = blockFirst_ + k + 1;
  // Most names are plain ASCII: one scan finds both where such a name ends (its zero byte
  // is the first byte that is not plain) and that it needs no conversion.
  const std::string_view field(reinterpret_cast<const char*>(rec), PACK_NAME_SIZE);
  const size_t plain = PlainTextRun(field);
  if (plain < PACK_NAME_SIZE && rec[plain] == 0) {
    r.name = field.substr(0, plain);
    r.plainName = true;
  } else {
    r.name = RecordName(rec);
    // A name is plain only if the run covers all of it: "a%b" has a run of 1 but a length of 3. A
    // full field without a zero byte also lands here.
    r.plainName = r.name.size() == plain;
  }
  return r;
}

PackEntry DirectoryStream::Numbers(size_t k) const {
  return RecordNumbers(block_.data() + k * PACK_RECORD_SIZE, blockFirst_ + k + 1);
}

}  // namespace zrk
