#include "core/pack/PackJournal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/EntryTable.h"
#include "core/system/FileIo.h"

namespace zrk {
namespace {

// The journal is the new bytes of every patch, one after the other; then a table of the
// patches, each as offset (8 bytes) and length (8); then this trailer: magic, where the
// journal starts, how many patches, and a checksum of everything from the start to the
// checksum. The trailer is written last, after everything before it is on disk, so that a
// trailer that reads whole vouches for the bytes before it.
constexpr uint8_t MAGIC[8] = {'Z', 'R', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr size_t TRAILER_SIZE = 32;
constexpr size_t PATCH_HEAD_SIZE = 16;
constexpr size_t CHUNK = 1 << 20;
constexpr uint64_t CHECKSUM_SEED = 0xcbf29ce484222325ull;

void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// FNV-1a: enough to tell a whole journal from a torn one or from a body's stray bytes.
uint64_t Checksum(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

Error ReadFailure(int err) {
  return Error{std::string("cannot read the pack: ") + std::strerror(err), ErrorKind::Io};
}

Status WritePack(NativeFile fd, int64_t offset, const uint8_t* bytes, size_t size) {
  return WriteAllAt(fd, offset, ByteView(bytes, size), "cannot write the pack");
}

Status Flush(NativeFile fd) { return SyncFileData(fd, "cannot flush the pack"); }

}  // namespace

Status PackJournal::Overlay(NativeFile fd, int64_t offset, uint8_t* bytes, size_t size) const {
  const int64_t end = offset + int64_t(size);
  for (const Patch& p : patches) {
    const int64_t from = std::max(offset, p.offset);
    const int64_t to = std::min(end, p.offset + p.length);
    if (from >= to) continue;
    int err = 0;
    const size_t want = size_t(to - from);
    if (ReadAtMost(fd, p.at + (from - p.offset), bytes + (from - offset), want, &err) != want)
      return err ? ReadFailure(err)
                 : Error{"cannot read the directory: the file was cut short while reading",
                         ErrorKind::Io};
  }
  return Status::Ok();
}

Result<std::optional<PackJournal>> ReadPackJournal(NativeFile fd, int64_t fileSize) {
  const std::optional<PackJournal> none;
  if (fileSize < PACK_DIRECTORY_OFFSET + int64_t(TRAILER_SIZE)) return none;
  uint8_t trailer[TRAILER_SIZE];
  int err = 0;
  if (ReadAtMost(fd, fileSize - int64_t(TRAILER_SIZE), trailer, TRAILER_SIZE, &err) != TRAILER_SIZE)
    return err ? Result<std::optional<PackJournal>>(ReadFailure(err)) : none;
  if (std::memcmp(trailer, MAGIC, sizeof MAGIC) != 0) return none;
  const int64_t start = int64_t(GetLE64(trailer + 8));
  const uint64_t count = GetLE64(trailer + 16);
  const int64_t trailerAt = fileSize - int64_t(TRAILER_SIZE);
  if (start < PACK_DIRECTORY_OFFSET || start > trailerAt ||
      count > uint64_t(trailerAt - start) / PATCH_HEAD_SIZE)
    return none;

  uint64_t sum = CHECKSUM_SEED;
  Bytes chunk(size_t(std::min<int64_t>(int64_t(CHUNK), trailerAt - start)));
  for (int64_t at = start; at < trailerAt;) {
    const size_t want = size_t(std::min<int64_t>(int64_t(chunk.size()), trailerAt - at));
    if (ReadAtMost(fd, at, chunk.data(), want, &err) != want)
      return err ? Result<std::optional<PackJournal>>(ReadFailure(err)) : none;
    sum = Checksum(chunk.data(), want, sum);
    at += int64_t(want);
  }
  if (Checksum(trailer, 24, sum) != GetLE64(trailer + 24)) return none;

  const int64_t headsAt = trailerAt - int64_t(count * PATCH_HEAD_SIZE);
  Bytes heads(size_t(count * PATCH_HEAD_SIZE));
  if (ReadAtMost(fd, headsAt, heads.data(), heads.size(), &err) != heads.size())
    return err ? Result<std::optional<PackJournal>>(ReadFailure(err)) : none;
  PackJournal journal;
  journal.start = start;
  int64_t at = start;
  for (uint64_t k = 0; k < count; ++k) {
    PackJournal::Patch p;
    p.offset = int64_t(GetLE64(heads.data() + k * PATCH_HEAD_SIZE));
    p.length = int64_t(GetLE64(heads.data() + k * PATCH_HEAD_SIZE + 8));
    p.at = at;
    // Only the header's count and the directory: never the header's first bytes, and never
    // where the journal itself lies.
    if (p.offset < PACK_COUNT_OFFSET || p.length < 0 || p.length > headsAt - at ||
        p.offset > start - p.length)
      return none;
    at += p.length;
    journal.patches.push_back(p);
  }
  if (at != headsAt) return none;
  return std::optional<PackJournal>(std::move(journal));
}

Status FinishPackJournal(NativeFile fd, const PackJournal& journal) {
  Bytes chunk;
  for (const PackJournal::Patch& p : journal.patches) {
    for (int64_t done = 0; done < p.length;) {
      const size_t want = size_t(std::min<int64_t>(int64_t(CHUNK), p.length - done));
      chunk.resize(want);
      int err = 0;
      if (ReadAtMost(fd, p.at + done, chunk.data(), want, &err) != want)
        return err ? ReadFailure(err)
                   : Error{"cannot read the pack: it ends inside its journal", ErrorKind::Io};
      if (Status s = WritePack(fd, p.offset + done, chunk.data(), want); !s) return s;
      done += int64_t(want);
    }
  }
  // Once the journal is cut off, the bytes in place are all there is: they must be on disk
  // first.
  if (Status s = Flush(fd); !s) return s;
  if (Status s = TruncateFile(fd, journal.start, "cannot shorten the pack"); !s) return s;
  return Flush(fd);
}

JournalWriter::JournalWriter(NativeFile fd, int64_t fileSize)
    : fd_(fd), start_(fileSize), end_(fileSize), sum_(CHECKSUM_SEED) {}

JournalWriter::~JournalWriter() {
  if (!whole_ && end_ > start_) (void)TruncateFile(fd_, start_, "cannot shorten the pack");
}

Status JournalWriter::Add(int64_t offset, ByteView bytes) {
  if (bytes.empty()) return Status::Ok();
  if (Status s = WritePack(fd_, end_, bytes.data(), bytes.size()); !s) return s;
  sum_ = Checksum(bytes.data(), bytes.size(), sum_);
  if (!patches_.empty() && patches_.back().offset + patches_.back().length == offset)
    patches_.back().length += int64_t(bytes.size());
  else
    patches_.push_back({offset, int64_t(bytes.size()), end_});
  end_ += int64_t(bytes.size());
  return Status::Ok();
}

Status JournalWriter::Seal() {
  Bytes tail(patches_.size() * PATCH_HEAD_SIZE + TRAILER_SIZE);
  uint8_t* p = tail.data();
  for (const PackJournal::Patch& patch : patches_) {
    PutLE64(p, uint64_t(patch.offset));
    PutLE64(p + 8, uint64_t(patch.length));
    p += PATCH_HEAD_SIZE;
  }
  uint8_t* trailer = p;
  std::memcpy(trailer, MAGIC, sizeof MAGIC);
  PutLE64(trailer + 8, uint64_t(start_));
  PutLE64(trailer + 16, uint64_t(patches_.size()));
  const uint64_t sum = Checksum(tail.data(), size_t(trailer - tail.data()), sum_);
  PutLE64(trailer + 24, Checksum(trailer, 24, sum));

  // Everything reaches the disk before the trailer that makes it count.
  const size_t headBytes = size_t(trailer - tail.data());
  if (Status s = WritePack(fd_, end_, tail.data(), headBytes); !s) return s;
  if (Status s = Flush(fd_); !s) return s;
  if (Status s = WritePack(fd_, end_ + int64_t(headBytes), trailer, TRAILER_SIZE); !s) return s;
  if (Status s = Flush(fd_); !s) return s;
  whole_ = true;
  return Status::Ok();
}

Status JournalWriter::Commit() {
  if (Status s = Seal(); !s) return s;
  PackJournal journal;
  journal.start = start_;
  journal.patches = std::move(patches_);
  if (Status s = FinishPackJournal(fd_, journal); !s)
    return Error{s.error() +
                     "; the change is kept in the pack, and the next program that "
                     "writes to it finishes it",
                 s.kind()};
  return Status::Ok();
}

}  // namespace zrk
