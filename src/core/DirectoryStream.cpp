/*
 * Reads a pack's directory block by block, so that a large table need not sit in memory whole.
 * Open checks the file and takes the count, NextBlock loads records until it returns 0, and Record
 * and Numbers decode from the block loaded last. The shared table lock is not kept between blocks,
 * so a writer may come in between; the size, time and count noted at the open are compared before
 * each block to notice that. When the open finds a journal, its bytes are laid over what is read
 * from the file.
 */
#include "core/DirectoryStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/DirectoryRecords.h"
#include "core/FileIo.h"
#include "core/FileLock.h"
#include "core/Gbk.h"
#include "core/Pack.h"
#include "core/PackJournal.h"
#include "core/PackLockBytes.h"

namespace zrk {
namespace {

// Holds the shared table lock of one block's read.
class SharedTableLock {
 public:
  explicit SharedTableLock(int fd) : fd_(fd) {}
  ~SharedTableLock() {
    if (held_) UnlockByte(fd_, TABLE_LOCK_BYTE);
  }
  // Also succeeds when the outcome is something other than Granted; held_ then stays false, so the
  // destructor does not release a byte that was not obtained.
  Status Take(const std::string& path) {
    auto locked = LockByte(fd_, TABLE_LOCK_BYTE, LockType::Shared, PackLockWait());
    if (!locked)
      return locked.kind() == ErrorKind::Busy ? PackBusyError(path, true)
                                              : Error{path + ": " + locked.error(), locked.kind()};
    held_ = *locked == LockOutcome::Granted;
    return Status::Ok();
  }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace

DirectoryStream::DirectoryStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

DirectoryStream::~DirectoryStream() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<DirectoryStream>> DirectoryStream::Open(const std::string& path) {
  // A pack compacted while this open waited for its lock is a new file under the old name:
  // the open starts again on it.
  for (int attempt = 1;; ++attempt) {
    const int fd = ::open(
        path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe: refused below, not waited on
    if (fd < 0)
      return Error{"cannot open " + path + ": " + std::strerror(errno),
                   errno == ENOENT ? ErrorKind::NotFound : ErrorKind::CannotOpen};
    std::unique_ptr<DirectoryStream> stream(new DirectoryStream(fd, path));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
      return Error{"cannot open " + path + ": not a regular file", ErrorKind::CannotOpen};
    // Declared after stream, so it is destroyed first and unlocks while the descriptor is still
    // open.
    SharedTableLock lock(fd);
    if (Status s = lock.Take(path); !s) return s.failure();
    struct stat named;
    // Device and inode together identify a file; the inode number alone can repeat on another file
    // system.
    const bool replaced =
        ::stat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev;
    if (replaced && attempt < 5) continue;
    if (Status s = stream->ReadCountLocked(); !s) return Error{path + ": " + s.error(), s.kind()};
    return stream;
  }
}

Status DirectoryStream::ReadCountLocked() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return PackReadFailure(errno);
  size_ = st.st_size;
  mtimeSec_ = st.st_mtim.tv_sec;
  mtimeNsec_ = st.st_mtim.tv_nsec;
  auto journal = ReadPackJournal(fd_, size_);
  if (!journal) return journal.failure();
  if (!journal->has_value()) {
    const auto count = ReadDirectoryCount(fd_, size_);
    if (!count) return count.failure();
    count_ = countOnDisk_ = *count;
    return Status::Ok();
  }
  journal_ = std::make_unique<PackJournal>(std::move(**journal));
  uint8_t countBytes[4] = {};
  int readError = 0;
  if (ReadAtMost(fd_, PACK_COUNT_OFFSET, countBytes, 4, &readError) != 4)
    return PackReadFailure(readError ? readError : EIO);
  // Kept as it stands in the file, before the overlay, because CheckSameFileLocked compares it
  // with the raw bytes on disk.
  countOnDisk_ = ReadLE32(countBytes);
  if (Status s = journal_->Overlay(fd_, PACK_COUNT_OFFSET, countBytes, 4); !s) return s;
  count_ = ReadLE32(countBytes);
  return CheckDirectoryCount(count_, journal_->start);
}

Status DirectoryStream::CheckSameFileLocked() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return PackReadFailure(errno);
  uint8_t countBytes[4] = {};
  const bool same = st.st_size == size_ && st.st_mtim.tv_sec == mtimeSec_ &&
                    st.st_mtim.tv_nsec == mtimeNsec_ &&
                    ReadAtMost(fd_, PACK_COUNT_OFFSET, countBytes, 4) == 4 &&
                    ReadLE32(countBytes) == countOnDisk_;
  if (same) return Status::Ok();
  return Error{"the pack " + path_ + " was changed by another program while it was read; " +
                   "run the command again",
               ErrorKind::Changed};
}

// With 10 records and blocks of 4, the calls return 4, 4, 2 and then 0. next_ moves only after the
// block is read in full, so a failure leaves the position where it was.
Result<size_t> DirectoryStream::NextBlock() {
  const size_t total = size_t(count_);
  if (next_ >= total) return size_t(0);
  const size_t n = std::min(RECORDS_PER_BLOCK, total - next_);
  // Sized once: no later block is larger than the first, so the buffer is reused as it is.
  if (block_.empty()) block_.resize(std::min(RECORDS_PER_BLOCK, total) * PACK_RECORD_SIZE);
  SharedTableLock lock(fd_);
  if (Status s = lock.Take(path_); !s) return s.failure();
  // A writer may have run since the count or the last block was read: a different size,
  // time or count ends the stream rather than mix two tables.
  if (Status s = CheckSameFileLocked(); !s) return s.failure();
  const size_t want = n * PACK_RECORD_SIZE;
  int readError = 0;
  if (ReadAtMost(fd_, PACK_DIRECTORY_OFFSET + int64_t(next_) * PACK_RECORD_SIZE, block_.data(),
                 want, &readError) != want)
    return readError ? PackReadFailure(readError)
                     : Error{"cannot read the directory: the file was cut short while reading",
                             ErrorKind::Io};
  if (journal_) {
    if (Status s = journal_->Overlay(fd_, PACK_DIRECTORY_OFFSET + int64_t(next_) * PACK_RECORD_SIZE,
                                     block_.data(), want);
        !s)
      return s.failure();
  }
  blockFirst_ = next_;
  next_ += n;
  return n;
}

// k counts within the loaded block and must be below what NextBlock returned. The index counts
// from 1 over the whole directory: with blockFirst_ at 4, k = 1 gives 6.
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
    // Reached by names with other bytes, and by a plain name that fills the field and leaves no
    // zero byte. The latter still counts as plain when RecordName returns as many bytes as the
    // scan found.
    r.name = RecordName(rec);
    r.plainName = r.name.size() == plain;
  }
  return r;
}

PackEntry DirectoryStream::Numbers(size_t k) const {
  return RecordNumbers(block_.data() + k * PACK_RECORD_SIZE, blockFirst_ + k + 1);
}

}  // namespace zrk
