#include "core/pack/Pack.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/pack/DirectoryRecords.h"
#include "core/pack/PackJournal.h"
#include "core/pack/PackLockBytes.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FileIo.h"
#include "core/system/FileLock.h"

namespace zrk {
namespace {

std::chrono::milliseconds InitialLockWait() {
  if (const char* env = std::getenv("ZRK_LOCK_WAIT")) {
    char* end = nullptr;
    const double seconds = std::strtod(env, &end);
    if (end != env && seconds >= 0 && seconds < 86400)
      return std::chrono::milliseconds(int64_t(seconds * 1000));
  }
  return std::chrono::seconds(5);
}

std::atomic<int64_t> g_lockWaitMs{InitialLockWait().count()};

}  // namespace

std::chrono::milliseconds PackLockWait() { return std::chrono::milliseconds(g_lockWaitMs.load()); }

void SetPackLockWait(std::chrono::milliseconds wait) { g_lockWaitMs.store(wait.count()); }

Error PackBusyError(const std::string& path, bool writerHolds) {
  return Error{writerHolds ? "another program is changing " + path +
                                 "; nothing was done. Try again when it has finished"
                           : "another program is reading " + path +
                                 "; nothing was changed. Try again when it has finished",
               ErrorKind::Busy};
}

PackReplaceLock::PackReplaceLock(PackReplaceLock&& other) noexcept = default;

PackReplaceLock& PackReplaceLock::operator=(PackReplaceLock&& other) noexcept = default;

PackReplaceLock::~PackReplaceLock() = default;

Result<PackReplaceLock> PackReplaceLock::Take(const std::string& path) {
  PackReplaceLock lock;
  lock.path_ = path;
  auto named = IdentityOfPath(path);
  if (!named || !named->regular)
    return lock;  // nothing to lock; what takes the name says what is in its way
  // A file this process may not write can still be replaced where its folder allows. The
  // shared lock, all a read-only open can take, keeps writers out just as well.
  auto opened = FileHandle::OpenForReadWrite(path, "cannot open " + path, true);
  FileHandle file;
  FileIdentity st = *named;
  if (opened) {
    if (auto own = opened->Identity("cannot look at " + path)) {
      file = std::move(*opened);
      st = *own;
    }
  }
  // A file that cannot even be read has no lock to take; it is still the one to be replaced.
  lock.named_ = true;
  lock.device_ = st.device;
  lock.inode_ = st.inode;
  if (!file.IsOpen() || !st.regular) return lock;
  const LockType type = file.Writable() ? LockType::Exclusive : LockType::Shared;
  lock.file_ = std::move(file);
  auto locked = LockByte(lock.file_.Native(), TABLE_LOCK_BYTE, type, PackLockWait());
  if (!locked) {
    if (locked.kind() == ErrorKind::Busy) return PackBusyError(path, true);
    return Error{path + ": " + locked.error(), locked.kind()};
  }
  return lock;
}

Status PackReplaceLock::CheckStillNamed() const {
  const auto now = IdentityOfPath(path_);
  const bool named = now && now->regular;
  if (named == named_ && (!named || (now->device == device_ && now->inode == inode_)))
    return Status::Ok();
  return Error{"another program " + std::string(named_ ? "replaced " : "made ") + path_ +
                   " meanwhile; nothing was written. Try again when it has finished",
               ErrorKind::Changed};
}

Pack::Pack(FileHandle file, std::string path, bool readOnly)
    : file_(std::move(file)), path_(std::move(path)), readOnly_(readOnly) {}

Pack::~Pack() = default;

Result<std::unique_ptr<Pack>> Pack::Open(
    const std::string& path, OpenMode mode,
    const std::function<bool(size_t done, size_t total)>& progress) {
  // A pack compacted while this open waited for the lock is a new file under the old name:
  // the open starts again on it.
  for (int attempt = 1;; ++attempt) {
    auto pack = OpenOnce(path, mode, progress);
    if (!pack || (*pack)->signature_.inode != 0 || attempt == 5) return pack;
  }
}

Result<std::unique_ptr<Pack>> Pack::OpenOnce(
    const std::string& path, OpenMode mode,
    const std::function<bool(size_t done, size_t total)>& progress) {
  // Opens do not wait on a named pipe, which would wait for a writer, for ever if none comes;
  // it is refused below instead. Reads wait again once the file proves regular.
  auto opened = mode == OpenMode::ReadOnly || mode == OpenMode::ReadBodies
                    ? FileHandle::OpenForRead(path, "cannot open " + path)
                    : FileHandle::OpenForReadWrite(path, "cannot open " + path);
  if (!opened) return opened.failure();
  const auto st = opened->Identity("cannot look at the pack");
  if (!st || !st->regular)
    return Error{"cannot open " + path + ": not a regular file", ErrorKind::CannotOpen};
  opened->MakeBlocking();
  const bool readOnly = !opened->Writable();
  const NativeFile fd = opened->Native();
  std::unique_ptr<Pack> pack(new Pack(std::move(*opened), path, readOnly));

  // The directory is read under the table lock, so that no writer is half-way through it. A
  // caller that gives up while another program holds the lock need not wait for it.
  std::function<bool()> stopped;
  if (progress) stopped = [&progress] { return !progress(0, 0); };
  const bool keepWriteLock = mode == OpenMode::Exclusive && !readOnly;
  auto locked =
      LockByte(fd, TABLE_LOCK_BYTE, keepWriteLock ? LockType::Exclusive : LockType::Shared,
               PackLockWait(), stopped);
  if (!locked) {
    if (locked.kind() == ErrorKind::Busy) return PackBusyError(path, true);
    return Error{path + ": " + locked.error(), locked.kind()};
  }
  // A removal or rename that a killed writer left unfinished is finished before the table is
  // read, by whoever can write: that takes the write lock, not the shared one.
  bool exclusive = keepWriteLock;
  if (!readOnly && !exclusive) {
    const auto size = pack->FileSize();
    if (!size) return size.failure();
    const auto journal = ReadPackJournal(fd, *size);
    if (journal && journal->has_value()) {
      UnlockByte(fd, TABLE_LOCK_BYTE);
      auto relocked = LockByte(fd, TABLE_LOCK_BYTE, LockType::Exclusive, PackLockWait(), stopped);
      if (!relocked) {
        if (relocked.kind() == ErrorKind::Busy) return PackBusyError(path, true);
        return Error{path + ": " + relocked.error(), relocked.kind()};
      }
      exclusive = true;
    }
  }
  if (exclusive) {
    if (Status s = pack->FinishUnfinishedChange(); !s)
      return Error{
          "cannot finish the change that a stopped program left in " + path + ": " + s.error(),
          s.kind()};
  }
  if (mode == OpenMode::ReadBodies) {
    if (Status s = pack->AcquireBodyShare(); !s) return s.failure();
  }
  Status s = pack->ReadDirectory(progress);
  if (keepWriteLock)
    pack->holdsWriteLock_ = true;
  else
    UnlockByte(fd, TABLE_LOCK_BYTE);
  if (!s) return Error{path + ": " + s.error(), s.kind()};
  return pack;
}

Result<Pack::Signature> Pack::ReadSignature() const {
  const auto st = file_.Identity("cannot read the pack's size");
  if (!st) return Error{st.error(), ErrorKind::Io};
  Signature sig;
  sig.device = st->device;
  sig.inode = st->inode;
  sig.size = st->size;
  sig.mtimeSec = st->mtimeSec;
  sig.mtimeNsec = st->mtimeNsec;
  // A pack replaced by a new file under its name (a rename over it) leaves this descriptor
  // on the old, unlinked file: writing there would lose every change.
  const auto named = IdentityOfPath(path_);
  if (!named || !named->SameFile(*st)) sig.inode = 0;
  return sig;
}

Status Pack::CheckUnchangedLocked(std::span<const size_t> records) const {
  const auto now = ReadSignature();
  if (!now) return now.failure();
  const std::string stale =
      "the pack " + path_ + " was changed by another program since it was read";
  if (now->inode == 0)
    return Error{"the pack " + path_ + " was replaced by another file since it was read",
                 ErrorKind::Changed};
  if (!(*now == signature_)) return Error{stale, ErrorKind::Changed};
  // The same size and time can hide a change made within one tick of the file system's clock:
  // the count and the records about to change are read back as well.
  uint8_t countBytes[4];
  if (ReadAt(PACK_COUNT_OFFSET, countBytes, 4) != 4 || ReadLE32(countBytes) != countOnDisk_)
    return Error{stale, ErrorKind::Changed};
  for (const size_t index : records) {
    uint8_t rec[PACK_RECORD_SIZE];
    const int64_t at = PACK_DIRECTORY_OFFSET + int64_t(index - 1) * PACK_RECORD_SIZE;
    if (ReadAt(at, rec, PACK_RECORD_SIZE) != size_t(PACK_RECORD_SIZE))
      return Error{stale, ErrorKind::Changed};
    const PackEntry& e = table_.At(index);
    const std::string_view name = table_.Name(index);
    const bool nameSame = std::memcmp(rec, name.data(), name.size()) == 0 &&
                          (name.size() == PACK_NAME_SIZE || rec[name.size()] == 0);
    if (!nameSame || ReadLE32(rec + RECORD_BODY_OFFSET) != e.bodyOffset ||
        ReadLE32(rec + RECORD_STORED_SIZE) != e.storedSize ||
        ReadLE32(rec + RECORD_UNPACKED_SIZE) != e.unpackedSize)
      return Error{stale, ErrorKind::Changed};
  }
  return Status::Ok();
}

Status Pack::CheckUnchanged(std::chrono::milliseconds wait) const {
  auto locked = LockByte(file_.Native(), TABLE_LOCK_BYTE, LockType::Shared, wait);
  if (!locked)
    return locked.kind() == ErrorKind::Busy ? PackBusyError(path_, true) : locked.failure();
  Status s = CheckUnchangedLocked({});
  if (!holdsWriteLock_) UnlockByte(file_.Native(), TABLE_LOCK_BYTE);
  return s;
}

Status Pack::AcquireBodyShare() const {
  std::lock_guard<std::mutex> hold(bodyShareMutex_);
  if (bodyShares_ == 0) {
    auto locked = LockByte(file_.Native(), BODY_LOCK_BYTE, LockType::Shared, PackLockWait());
    if (!locked)
      return locked.kind() == ErrorKind::Busy ? PackBusyError(path_, true) : locked.failure();
  }
  ++bodyShares_;
  return Status::Ok();
}

void Pack::ReleaseBodyShare() const {
  std::lock_guard<std::mutex> hold(bodyShareMutex_);
  if (bodyShares_ > 0 && --bodyShares_ == 0) UnlockByte(file_.Native(), BODY_LOCK_BYTE);
}

Result<Pack::BodyReadLock> Pack::LockBodiesForReading() const {
  // Table first, then bodies: the order every writer takes them in, so no two wait on each other.
  auto locked = LockByte(file_.Native(), TABLE_LOCK_BYTE, LockType::Shared, PackLockWait());
  if (!locked)
    return locked.kind() == ErrorKind::Busy ? PackBusyError(path_, true) : locked.failure();
  Status s = AcquireBodyShare();
  if (s) {
    s = CheckUnchangedLocked({});
    if (!s) ReleaseBodyShare();
  }
  if (!holdsWriteLock_) UnlockByte(file_.Native(), TABLE_LOCK_BYTE);
  if (!s) return s.failure();
  return BodyReadLock(this);
}

Pack::BodyReadLock& Pack::BodyReadLock::operator=(BodyReadLock&& other) noexcept {
  if (this != &other) {
    if (pack_) pack_->ReleaseBodyShare();
    pack_ = std::exchange(other.pack_, nullptr);
  }
  return *this;
}

Pack::BodyReadLock::~BodyReadLock() {
  if (pack_) pack_->ReleaseBodyShare();
}

Result<int64_t> Pack::FileSize() const {
  auto size = file_.Size("cannot read the pack's size");
  if (!size) return Error{size.error(), ErrorKind::Io};
  return size;
}

size_t Pack::ReadAt(int64_t offset, uint8_t* out, size_t size) const {
  return file_.ReadAt(offset, out, size);
}

Status Pack::FinishUnfinishedChange() {
  const auto size = FileSize();
  if (!size) return size.failure();
  const auto journal = ReadPackJournal(file_.Native(), *size);
  if (!journal) return journal.failure();
  if (!journal->has_value()) return Status::Ok();
  return FinishPackJournal(file_.Native(), **journal);
}

Status Pack::ReadDirectory(const std::function<bool(size_t done, size_t total)>& progress) {
  const auto size = FileSize();
  if (!size) return size.failure();
  // A journal that is still there could not be finished (the pack is open only for reading):
  // the table is read as it will be once it is, never half-way.
  const auto journal = ReadPackJournal(file_.Native(), *size);
  if (!journal) return journal.failure();
  const PackJournal* pending = journal->has_value() ? &**journal : nullptr;
  int readError = 0;
  uint8_t countBytes[4] = {};
  if (file_.ReadAt(PACK_COUNT_OFFSET, countBytes, 4, &readError) != 4)
    return readError ? PackReadFailure(readError)
                     : Error{"not a pack: the file is too short to hold an entry count",
                             ErrorKind::Malformed};
  const int32_t countOnDisk = ReadLE32(countBytes);
  if (pending) {
    if (Status s = pending->Overlay(file_.Native(), PACK_COUNT_OFFSET, countBytes, 4); !s) return s;
  }
  const int32_t count = ReadLE32(countBytes);
  if (Status fits = CheckDirectoryCount(count, pending ? pending->start : *size); !fits)
    return fits;

  // The directory is read in blocks through one small reused buffer: reading it whole
  // would touch count x 304 bytes of fresh memory, which costs more than the reads.
  Bytes block(size_t(std::min<int64_t>(RECORDS_PER_BLOCK, count)) * PACK_RECORD_SIZE);
  // Memory is never reserved from the count alone, which a sparse file backs with nothing:
  // only for the records whose bytes the file really holds on disk. Past that, the table
  // grows with the records read.
  EntryTable table;
  if (const auto st = file_.Identity("cannot read the pack's size")) {
    const int64_t held = std::min<int64_t>(st->allocatedBytes, *size);
    const int64_t backed =
        std::clamp<int64_t>((held - PACK_DIRECTORY_OFFSET) / PACK_RECORD_SIZE, 0, count);
    table.Reserve(size_t(backed), size_t(backed) * 48);
  }
  for (int64_t first = 0; first < count; first += RECORDS_PER_BLOCK) {
    const size_t n = size_t(std::min<int64_t>(RECORDS_PER_BLOCK, count - first));
    const size_t want = n * PACK_RECORD_SIZE;
    if (file_.ReadAt(PACK_DIRECTORY_OFFSET + first * PACK_RECORD_SIZE, block.data(), want,
                     &readError) != want)
      return readError ? PackReadFailure(readError)
                       : Error{"cannot read the directory: the file was cut short while reading",
                               ErrorKind::Io};
    if (pending) {
      if (Status s = pending->Overlay(
              file_.Native(), PACK_DIRECTORY_OFFSET + first * PACK_RECORD_SIZE, block.data(), want);
          !s)
        return s;
    }
    for (size_t k = 0; k < n; ++k) {
      const uint8_t* rec = block.data() + k * PACK_RECORD_SIZE;
      table.Add(RecordName(rec), RecordNumbers(rec, size_t(first) + k + 1));
    }
    if (progress && !progress(size_t(first) + n, size_t(count)))
      return Error{"the directory read was stopped", ErrorKind::Cancelled};
  }
  auto sig = ReadSignature();
  if (!sig) return sig.failure();
  signature_ = *sig;
  table_ = std::move(table);
  unfinished_ = pending != nullptr;
  countOnDisk_ = countOnDisk;
  return Status::Ok();
}

size_t Pack::ReadStoredBodyInto(size_t index, Bytes& buffer) const {
  if (!table_.Contains(index)) return 0;
  const PackEntry& e = table_.At(index);
  if (e.storedSize <= 0 || e.bodyOffset < 0) return 0;
  // A forged size must not reserve more memory than the file could ever give back.
  const auto fileSize = FileSize();
  if (!fileSize || *fileSize <= e.bodyOffset) return 0;
  const size_t want = size_t(std::min<int64_t>(e.storedSize, *fileSize - e.bodyOffset));
  if (buffer.size() < want) buffer.resize(want);
  return ReadAt(e.bodyOffset, buffer.data(), want);
}

Bytes Pack::ReadStoredBody(size_t index) const {
  Bytes body;
  body.resize(ReadStoredBodyInto(index, body));
  return body;
}

Result<Bytes> Pack::ReadContent(size_t index) const {
  if (!table_.Contains(index))
    return Error{"no entry " + std::to_string(index) + " in the pack", ErrorKind::NotFound};
  const PackEntry& e = table_.At(index);
  // Only an entry that declares no content is empty (whatever stream it may carry, as the
  // codec gives nothing for a zero size); every other way to get no bytes is damage, which a
  // caller must not mistake for an empty text.
  if (e.unpackedSize == 0) return Bytes();
  if (e.storedSize <= 0 || e.bodyOffset < 0 || e.unpackedSize < 0)
    return Error{"the entry's record is damaged (offset " + std::to_string(e.bodyOffset) +
                     ", stored size " + std::to_string(e.storedSize) + ", unpacked size " +
                     std::to_string(e.unpackedSize) + ")",
                 ErrorKind::Malformed};
  const auto fileSize = FileSize();
  if (!fileSize) return fileSize.failure();
  if (int64_t(e.bodyOffset) + e.storedSize > *fileSize)
    return Error{"the entry's body runs past the end of the file", ErrorKind::Malformed};
  Bytes stored(size_t(e.storedSize));
  int readError = 0;
  if (file_.ReadAt(e.bodyOffset, stored.data(), stored.size(), &readError) != stored.size())
    return readError
               ? PackReadFailure(readError)
               : Error{"the entry's body runs past the end of the file", ErrorKind::Malformed};
  Bytes content;
  const auto n = UnpackStoredBodyInto(stored, e.unpackedSize, content);
  if (!n) return Error{"the entry's body does not unpack", ErrorKind::Malformed};
  content.resize(*n);
  content.shrink_to_fit();
  return content;
}

}  // namespace zrk
