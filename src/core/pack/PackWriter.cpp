// Writing a pack in place. The order of writes is what keeps a pack readable when the
// process dies or the disk fills up halfway: a record never points at bytes that are not
// there yet, and a new record only counts once the entry count says so.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/names/Gbk.h"
#include "core/pack/CompactPlan.h"
#include "core/pack/DirectoryRecords.h"
#include "core/pack/Pack.h"
#include "core/pack/PackJournal.h"
#include "core/pack/PackLockBytes.h"
#include "core/pack/PayloadCodec.h"
#include "core/system/FileIo.h"
#include "core/system/FileLock.h"

namespace zrk {
namespace {

constexpr int64_t MAX_FIELD = std::numeric_limits<int32_t>::max();

const char* const TOO_LARGE =
    "the pack would grow past 2 GiB (2^31 - 1 bytes), which its directory cannot address";

}  // namespace

// Holds the pack's write lock for one read-check-write sequence. Once a write has been tried,
// the table equals the file again (that is the writer's promise), so the file as it is then
// becomes what later writes check against.
class Pack::WriteLock {
 public:
  WriteLock(Pack* pack, bool release) : pack_(pack), release_(release) {}
  WriteLock(WriteLock&& other) noexcept
      : pack_(std::exchange(other.pack_, nullptr)),
        release_(other.release_),
        wrote_(other.wrote_),
        bodiesLocked_(other.bodiesLocked_) {}
  WriteLock& operator=(WriteLock&&) = delete;
  ~WriteLock() {
    if (!pack_) return;
    if (wrote_) {
      if (auto sig = pack_->ReadSignature()) pack_->signature_ = *sig;
    }
    if (bodiesLocked_) UnlockByte(pack_->file_.Native(), BODY_LOCK_BYTE);
    if (release_) UnlockByte(pack_->file_.Native(), TABLE_LOCK_BYTE);
  }
  /// From here on the file may change.
  void Writing() { wrote_ = true; }

 private:
  friend class Pack;
  Pack* pack_;
  bool release_;
  bool wrote_ = false;
  bool bodiesLocked_ = false;
};

Status Pack::CheckWritable() const {
  if (readOnly_)
    return Error{"the pack is read-only: " + path_ + " could only be opened for reading",
                 ErrorKind::ReadOnly};
  return Status::Ok();
}

Result<Pack::WriteLock> Pack::BeginWrite(std::span<const size_t> records) {
  if (Status s = CheckWritable(); !s) return s.failure();
  if (!holdsWriteLock_) {
    auto locked = LockByte(file_.Native(), TABLE_LOCK_BYTE, LockType::Exclusive, PackLockWait());
    if (!locked)
      return locked.kind() == ErrorKind::Busy ? PackBusyError(path_, true) : locked.failure();
  }
  WriteLock lock(this, !holdsWriteLock_);
  // Writing behind a journal that is still there would bury it: the next writer would no
  // longer find it, and the directory would stay half-changed.
  if (unfinished_)
    return Error{
        "the pack " + path_ + " holds a change that was not finished; open it again to finish it",
        ErrorKind::Changed};
  // Writing from a table that no longer matches the file would point records at the wrong
  // bytes, or overwrite entries that another program added.
  if (Status s = CheckUnchangedLocked(records); !s) return s.failure();
  return lock;
}

// Other programs may be reading bodies through their own tables: bytes that a live body may
// have used are only overwritten while none of them reads.
Status Pack::LockBodiesExclusively(const WriteLock& write) {
  auto locked = LockByte(file_.Native(), BODY_LOCK_BYTE, LockType::Exclusive, PackLockWait());
  if (!locked)
    return locked.kind() == ErrorKind::Busy ? PackBusyError(path_, false) : locked.failure();
  const_cast<WriteLock&>(write).bodiesLocked_ = true;
  return Status::Ok();
}

Status Pack::WriteAll(int64_t offset, ByteView bytes) {
  return file_.WriteAt(offset, bytes, "cannot write the pack");
}

// Appends `body` at `end` and makes it durable before any record may point at it. A failed
// append is cut off again so that it leaves no tail behind.
Status Pack::AppendBody(int64_t end, ByteView body) {
  if (body.empty()) return Status::Ok();
  Status s = WriteAll(end, body);
  if (s) s = file_.Sync("cannot flush the pack");
  if (!s) (void)file_.Truncate(end, "cannot shorten the pack");
  return s;
}

Status Pack::RewriteEntryBody(size_t index, ByteView content) {
  if (Status s = CheckWritable(); !s) return s;
  if (!table_.Contains(index))
    return Error{"no entry " + std::to_string(index) + " in the pack", ErrorKind::NotFound};
  if (Status s = CheckEntrySize(GbkNameToText(table_.Name(index)), content.size()); !s) return s;
  auto body = MakeStoredBody(content);
  if (!body) return Error{"cannot compress the new content"};
  const BodyChange change[] = {{index, std::move(*body)}};
  return RewriteEntryBodies(change);
}

Status Pack::RewriteEntryBodies(std::span<const BodyChange> changes, size_t* done) {
  if (done) *done = 0;
  if (Status s = CheckWritable(); !s) return s;
  std::vector<size_t> records;
  for (const BodyChange& c : changes) {
    if (!table_.Contains(c.index))
      return Error{"no entry " + std::to_string(c.index) + " in the pack", ErrorKind::NotFound};
    records.push_back(c.index);
  }
  if (changes.empty()) return Status::Ok();
  auto lock = BeginWrite(records);
  if (!lock) return lock.failure();
  const auto size = FileSize();
  if (!size) return size.failure();
  std::vector<int64_t> offsets;
  int64_t end = *size;
  for (const BodyChange& c : changes) {
    offsets.push_back(end);
    end += int64_t(c.body.stored.size());
    if (end > MAX_FIELD) return Error{TOO_LARGE};
  }

  lock->Writing();
  // Every body is on disk before any record points at it; one flush serves them all.
  Status s;
  for (size_t k = 0; s && k < changes.size(); ++k)
    if (!changes[k].body.stored.empty()) s = WriteAll(offsets[k], changes[k].body.stored);
  if (s && end > *size) s = file_.Sync("cannot flush the pack");
  if (!s) {
    (void)file_.Truncate(*size, "cannot shorten the pack");
    return s;
  }
  for (size_t k = 0; k < changes.size(); ++k) {
    const BodyChange& c = changes[k];
    uint8_t numbers[12];
    WriteLE32(numbers, int32_t(offsets[k]));
    WriteLE32(numbers + 4, int32_t(c.body.stored.size()));
    WriteLE32(numbers + 8, c.body.unpackedSize);
    const PackEntry& e = table_.At(c.index);
    if (s = WriteAll(e.recordPos, numbers); !s) {
      // The record may hold a torn mix of old and new numbers: put the old ones back while
      // the new body is still there, so that either version stays readable. Only when no
      // record points at the new bodies yet may they go again.
      uint8_t old[12];
      WriteLE32(old, e.bodyOffset);
      WriteLE32(old + 4, e.storedSize);
      WriteLE32(old + 8, e.unpackedSize);
      if (WriteAll(e.recordPos, old) && k == 0)
        (void)file_.Truncate(*size, "cannot shorten the pack");
      return s;
    }
    table_.SetBody(c.index, int32_t(offsets[k]), int32_t(c.body.stored.size()),
                   c.body.unpackedSize);
    if (done) ++*done;
  }
  return Status::Ok();
}

// Copies the body of `index` to `end` unless an entry sharing it has had it copied already,
// and notes the record for repointing.
Status Pack::MoveBodyToEnd(size_t index, int64_t& end, std::vector<MovedBody>& moved,
                           std::vector<NewBodyOffset>& repoint) {
  const PackEntry e = table_.At(index);
  for (const MovedBody& m : moved) {
    if (m.from != e.bodyOffset || m.size != e.storedSize) continue;
    repoint.push_back({index, m.to});
    return Status::Ok();
  }
  Bytes stored(size_t(e.storedSize));
  const size_t got = ReadAt(e.bodyOffset, stored.data(), stored.size());
  if (got != stored.size())
    return Error{"cannot move the body of entry " + std::to_string(index) +
                     " out of the way: the file ends inside it",
                 ErrorKind::Malformed};
  if (end + int64_t(stored.size()) > MAX_FIELD) return Error{TOO_LARGE};
  if (Status s = AppendBody(end, stored); !s) return s;
  moved.push_back({e.bodyOffset, e.storedSize, int32_t(end)});
  repoint.push_back({index, int32_t(end)});
  end += int64_t(stored.size());
  return Status::Ok();
}

// Rewrites the body offsets of records, in table order. Records close together are patched
// in one read and one write of the directory bytes between them: packs whose entries share
// one body have hundreds of thousands of them to repoint. The table follows each write.
Status Pack::WriteBodyOffsets(const std::vector<NewBodyOffset>& repoint) {
  constexpr int64_t MAX_GAP = 4096, MAX_SPAN = 1 << 20;
  Bytes window;
  for (size_t first = 0; first < repoint.size();) {
    const int64_t from = table_.At(repoint[first].index).recordPos;
    size_t last = first;
    while (last + 1 < repoint.size()) {
      const int64_t prev = table_.At(repoint[last].index).recordPos;
      const int64_t next = table_.At(repoint[last + 1].index).recordPos;
      if (next <= prev || next - prev > MAX_GAP || next + 4 - from > MAX_SPAN) break;
      ++last;
    }
    const int64_t to = int64_t(table_.At(repoint[last].index).recordPos) + 4;
    window.resize(size_t(to - from));
    if (ReadAt(from, window.data(), window.size()) != window.size())
      return Error{"cannot read the directory: the file ends inside it", ErrorKind::Io};
    for (size_t k = first; k <= last; ++k)
      WriteLE32(window.data() + (table_.At(repoint[k].index).recordPos - from), repoint[k].offset);
    if (Status s = WriteAll(from, window); !s) return s;
    for (size_t k = first; k <= last; ++k) {
      const PackEntry& e = table_.At(repoint[k].index);
      table_.SetBody(repoint[k].index, repoint[k].offset, e.storedSize, e.unpackedSize);
    }
    first = last + 1;
  }
  return Status::Ok();
}

namespace {

// What a record's name field can hold.
Status CheckNameFits(std::string_view name) {
  if (name.empty()) return Error{"an entry name cannot be empty", ErrorKind::RefusedName};
  if (name.size() > PACK_NAME_SIZE)
    return Error{"the name is " + std::to_string(name.size()) +
                     " bytes long; a pack holds at most " + std::to_string(PACK_NAME_SIZE),
                 ErrorKind::RefusedName};
  if (name.find('\0') != std::string_view::npos)
    return Error{"an entry name cannot hold a zero byte", ErrorKind::RefusedName};
  return Status::Ok();
}

}  // namespace

Result<size_t> Pack::AppendEntry(std::string_view name, ByteView content) {
  if (Status s = CheckWritable(); !s) return s.failure();
  if (Status s = CheckNameFits(name); !s) return s.failure();
  if (Status s = CheckEntrySize(GbkNameToText(name), content.size()); !s) return s.failure();
  const auto body = MakeStoredBody(content);
  if (!body) return Error{"cannot compress the new content"};
  auto lock = BeginWrite({});
  if (!lock) return lock.failure();
  const auto size = FileSize();
  if (!size) return size.failure();

  const size_t n = table_.Size();
  const int64_t recordAt = PACK_DIRECTORY_OFFSET + int64_t(n) * PACK_RECORD_SIZE;
  const int64_t recordEnd = recordAt + PACK_RECORD_SIZE;
  int64_t end = std::max(*size, recordEnd);
  if (recordEnd > MAX_FIELD || n + 1 > size_t(MAX_FIELD))
    return Error{"the directory cannot grow past 2 GiB"};

  // The new record takes the 304 bytes after the directory. Bodies that lie there (a pack
  // fresh from the game has its first body right behind the directory) move to the end.
  // Readers elsewhere may still use those bytes, even when they are dead here: a body
  // replaced since their table was read.
  if (recordAt < *size) {
    if (Status s = LockBodiesExclusively(*lock); !s) return s.failure();
  }
  lock->Writing();
  std::vector<MovedBody> moved;
  std::vector<NewBodyOffset> repoint;
  for (size_t i = 1; i <= n; ++i) {
    const PackEntry& e = table_.At(i);
    if (e.storedSize <= 0) continue;
    const int64_t from = e.bodyOffset, to = int64_t(e.bodyOffset) + e.storedSize;
    if (from < recordEnd && to > recordAt) {
      if (Status s = MoveBodyToEnd(i, end, moved, repoint); !s) return s.failure();
    }
  }
  // The copies are on disk (each append is flushed) before any record points at them.
  if (Status s = WriteBodyOffsets(repoint); !s) return s.failure();

  const int64_t newOffset = end;
  if (newOffset + int64_t(body->stored.size()) > MAX_FIELD) return Error{TOO_LARGE};
  // The body and the record both lie past what the count covers, where no reader looks: one
  // flush makes both durable before the count takes them in. (A flush costs milliseconds,
  // and `tar -x` into a mount adds thousands of entries one by one.)
  Status s = WriteAll(newOffset, body->stored);

  uint8_t record[PACK_RECORD_SIZE] = {};
  std::memcpy(record, name.data(), name.size());
  WriteLE32(record + RECORD_BODY_OFFSET, int32_t(newOffset));
  WriteLE32(record + RECORD_STORED_SIZE, int32_t(body->stored.size()));
  WriteLE32(record + RECORD_UNPACKED_SIZE, body->unpackedSize);
  if (s) s = WriteAll(recordAt, record);
  if (s) s = file_.Sync("cannot flush the pack");
  uint8_t count[4];
  WriteLE32(count, int32_t(n + 1));
  if (s) s = WriteAll(PACK_COUNT_OFFSET, count);
  if (!s) {
    // The count still says n, so the half-written record is ignored by every reader; only
    // the new body is cut off again (bodies moved above stay where their records point).
    (void)file_.Truncate(newOffset, "cannot shorten the pack");
    return s.failure();
  }

  PackEntry e;
  e.recordPos = int32_t(recordAt + int64_t(PACK_NAME_SIZE));
  e.bodyOffset = int32_t(newOffset);
  e.storedSize = int32_t(body->stored.size());
  e.unpackedSize = body->unpackedSize;
  countOnDisk_ = int32_t(n + 1);
  return table_.Add(name, e);
}

Status Pack::RemoveEntries(std::vector<size_t> indexes) {
  if (Status s = CheckWritable(); !s) return s;
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  for (const size_t index : indexes)
    if (!table_.Contains(index))
      return Error{"no entry " + std::to_string(index) + " in the pack", ErrorKind::NotFound};
  if (indexes.empty()) return Status::Ok();
  auto lock = BeginWrite(indexes);
  if (!lock) return lock.failure();
  const auto size = FileSize();
  if (!size) return size.failure();
  lock->Writing();

  // The kept records after the first hole move down, read back from the file rather than
  // rebuilt from the table, so that the bytes after a name and the reserved ones travel with
  // them. They go through the journal, block by block: moving them in place one by one would
  // show a record twice to whoever reads the directory after a kill.
  const size_t n = table_.Size();
  const size_t kept = n - indexes.size();
  JournalWriter journal(file_.Native(), *size);
  uint8_t count[4];
  WriteLE32(count, int32_t(kept));
  if (Status s = journal.Add(PACK_COUNT_OFFSET, ByteView(count, 4)); !s) return s;
  Bytes block, moved;
  size_t write = indexes.front(), next = 0;
  for (size_t first = indexes.front(); first <= n; first += RECORDS_PER_BLOCK) {
    const size_t records = std::min(RECORDS_PER_BLOCK, n - first + 1);
    block.resize(records * PACK_RECORD_SIZE);
    if (ReadAt(PACK_DIRECTORY_OFFSET + int64_t(first - 1) * PACK_RECORD_SIZE, block.data(),
               block.size()) != block.size())
      return Error{"cannot read the directory: the file ends inside it", ErrorKind::Io};
    moved.clear();
    for (size_t k = 0; k < records; ++k) {
      if (next < indexes.size() && indexes[next] == first + k) {
        ++next;
        continue;
      }
      const uint8_t* rec = block.data() + k * PACK_RECORD_SIZE;
      moved.insert(moved.end(), rec, rec + PACK_RECORD_SIZE);
    }
    if (Status s =
            journal.Add(PACK_DIRECTORY_OFFSET + int64_t(write - 1) * PACK_RECORD_SIZE, moved);
        !s)
      return s;
    write += moved.size() / PACK_RECORD_SIZE;
  }
  if (Status s = journal.Commit(); !s) {
    // The table says what the file says (or will say, once the journal left is finished).
    if (Status again = ReadDirectory(); !again) return again;
    return s;
  }
  table_.Remove(indexes);
  countOnDisk_ = int32_t(kept);
  return Status::Ok();
}

Status Pack::RenameEntry(size_t index, std::string_view newName) {
  return RenameEntries({{index, std::string(newName)}});
}

Status Pack::RenameEntries(std::vector<std::pair<size_t, std::string>> renames) {
  if (Status s = CheckWritable(); !s) return s;
  std::sort(renames.begin(), renames.end());
  std::vector<size_t> indexes;
  std::unordered_set<std::string_view> newNames;
  for (const auto& [index, name] : renames) {
    if (!table_.Contains(index))
      return Error{"no entry " + std::to_string(index) + " in the pack", ErrorKind::NotFound};
    if (!indexes.empty() && indexes.back() == index)
      return Error{"entry " + std::to_string(index) + " cannot take two new names",
                   ErrorKind::RefusedName};
    if (Status s = CheckNameFits(name); !s) return s;
    if (!newNames.insert(name).second)
      return Error{"two entries cannot both be named \"" + GbkToUtf8(name) + "\"",
                   ErrorKind::RefusedName};
    indexes.push_back(index);
  }
  if (renames.empty()) return Status::Ok();
  // Names that differ only in letter case (A-Z) would be one file on the game's Windows.
  std::unordered_map<std::string, std::string_view> folded;  // new name, A-Z folded
  std::bitset<PACK_NAME_SIZE + 1> lengths;
  for (const auto& [index, name] : renames) {
    if (!folded.emplace(AsciiLowerGbk(name), name).second)
      return Error{
          "two entries cannot both be named \"" + GbkToUtf8(name) + "\" (letter case aside)",
          ErrorKind::RefusedName};
    lengths.set(name.size());
  }
  // A new name may be one that another renamed entry gives up, never one that an entry keeps,
  // in any letter case.
  for (size_t i = 1, next = 0; i <= table_.Size(); ++i) {
    if (next < indexes.size() && indexes[next] == i) {
      ++next;
      continue;
    }
    const std::string_view kept = table_.Name(i);
    if (kept.size() > PACK_NAME_SIZE || !lengths.test(kept.size())) continue;
    const auto twin = folded.find(AsciiLowerGbk(kept));
    if (twin == folded.end()) continue;
    if (twin->second == kept)
      return Error{"an entry named \"" + GbkToUtf8(kept) + "\" already exists",
                   ErrorKind::RefusedName};
    return Error{"the entry \"" + GbkNameToText(kept) + "\" differs from the new name \"" +
                     GbkNameToText(twin->second) + "\" only in letter case",
                 ErrorKind::RefusedName};
  }
  auto lock = BeginWrite(indexes);
  if (!lock) return lock.failure();
  const auto size = FileSize();
  if (!size) return size.failure();
  lock->Writing();
  // Through the journal even for one name: a name field may cross a page boundary, and a
  // write killed there would leave the entry named half one way, half the other.
  JournalWriter journal(file_.Native(), *size);
  for (const auto& [index, name] : renames) {
    uint8_t field[PACK_NAME_SIZE] = {};
    std::memcpy(field, name.data(), name.size());
    if (Status s = journal.Add(PACK_DIRECTORY_OFFSET + int64_t(index - 1) * PACK_RECORD_SIZE,
                               ByteView(field, sizeof field));
        !s)
      return s;
  }
  if (Status s = journal.Commit(); !s) {
    if (Status again = ReadDirectory(); !again) return again;
    return s;
  }
  for (const auto& [index, name] : renames) table_.SetName(index, name);
  return Status::Ok();
}

Result<int64_t> Pack::OtherHardLinks() const {
  const auto st = file_.Identity("cannot read the pack's links");
  if (!st) return st.failure();
  return st->links - 1;
}

namespace {

// Where a compaction puts the bodies: in table order after the directory; two records that
// share one body keep sharing it.
struct CompactLayout {
  struct Span {
    int64_t from, length;
  };
  std::vector<Span> copies;                         // runs of old bytes, in new order
  std::vector<std::pair<size_t, int32_t>> offsets;  // (entry, new body offset)
  int64_t end = 0;                                  // the new file's size
};

Result<CompactLayout> LayOutCompacted(const EntryTable& table, int64_t fileSize) {
  const size_t n = table.Size();
  CompactLayout layout;
  std::unordered_map<uint64_t, int32_t> placed;  // old offset and size -> new offset
  int64_t cursor = PACK_DIRECTORY_OFFSET + int64_t(n) * PACK_RECORD_SIZE;
  for (size_t i = 1; i <= n; ++i) {
    const PackEntry& e = table.At(i);
    if (e.storedSize <= 0) continue;
    if (e.bodyOffset < 0 || int64_t(e.bodyOffset) + e.storedSize > fileSize)
      return Error{"entry " + std::to_string(i) +
                       "'s body lies outside the file; compacting would lose it (zrk verify "
                       "lists such entries)",
                   ErrorKind::Malformed};
    const uint64_t key = (uint64_t(uint32_t(e.bodyOffset)) << 32) | uint32_t(e.storedSize);
    auto [it, fresh] = placed.emplace(key, int32_t(cursor));
    if (fresh) {
      auto& copies = layout.copies;
      if (!copies.empty() && copies.back().from + copies.back().length == e.bodyOffset)
        copies.back().length += e.storedSize;  // neighbours in the old file copy as one
      else
        copies.push_back({e.bodyOffset, e.storedSize});
      cursor += e.storedSize;
    }
    layout.offsets.emplace_back(i, it->second);
  }
  layout.end = cursor;
  return layout;
}

}  // namespace

Result<Pack::CompactSummary> PlanCompact(const Pack& pack) {
  const auto size = pack.FileSize();
  if (!size) return size.failure();
  const auto layout = LayOutCompacted(pack.Entries(), *size);
  if (!layout) return layout.failure();
  return Pack::CompactSummary{*size, layout->end};
}

Result<Pack::CompactSummary> Pack::Compact(
    const std::function<bool(size_t done, size_t total)>& progress, const CompactOptions& options) {
  if (Status s = CheckWritable(); !s) return s.failure();
  auto lock = BeginWrite({});
  if (!lock) return lock.failure();
  // The new file takes one name only: the others would go on naming the old pack.
  const auto links = OtherHardLinks();
  if (!links) return links.failure();
  if (*links > 0 && !options.splitHardLinks)
    return Error{path_ + " has " + std::to_string(*links) + " other hard " +
                 (*links == 1 ? "link" : "links") +
                 " (names of the same file); compacting makes a new file, which " +
                 (*links == 1 ? "it" : "they") + " would not see. Nothing was changed"};
  const auto size = FileSize();
  if (!size) return size.failure();
  const size_t n = table_.Size();
  const int64_t directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(n) * PACK_RECORD_SIZE;

  // The header and every record as they stand, then the new offsets.
  Bytes head(static_cast<size_t>(directoryEnd));
  if (ReadAt(0, head.data(), head.size()) != head.size())
    return Error{"cannot read the directory: the file ends inside it", ErrorKind::Io};
  auto layout = LayOutCompacted(table_, *size);
  if (!layout) return layout.failure();
  for (const auto& [i, offset] : layout->offsets)
    WriteLE32(head.data() + (table_.At(i).recordPos - int64_t(PACK_NAME_SIZE)) + RECORD_BODY_OFFSET,
              offset);
  const auto& copies = layout->copies;
  const int64_t cursor = layout->end;

  // Opened through a symbolic link, the pack is the file the link points to: the new pack
  // takes that file's place, so that the link (a game folder's Data.zrk, say) still finds it.
  std::error_code linkError;
  const std::filesystem::path target = std::filesystem::canonical(path_, linkError);
  AtomicFile file(linkError ? std::filesystem::path(path_) : target);
  if (Status s = file.Open(); !s) return s.failure();
  if (const auto st = file_.Identity("cannot read the pack's owner")) {
    // Compacted by root, a user's pack stays the user's.
    file.SetOwner(st->owner, st->group);
    file.SetMode(st->permissions);
  }
  if (Status s = file.Append(head); !s) return s.failure();
  int64_t copied = 0;
  const int64_t total = cursor - directoryEnd;
  constexpr int64_t STEP = 8 << 20;  // progress and stops every few megabytes
  for (const auto& span : copies) {
    for (int64_t done = 0; done < span.length;) {
      const int64_t part = std::min(STEP, span.length - done);
      if (Status s = file.AppendCopy(file_.Native(), span.from + done, part); !s)
        return s.failure();
      done += part;
      copied += part;
      if (progress && !progress(size_t(copied >> 10), size_t(total >> 10)))
        return Error{"the compaction was stopped; the pack is unchanged", ErrorKind::Cancelled};
    }
  }
  // The new directory is read back before the new file may take the pack's place.
  Bytes back(head.size());
  if (file.ReadBack(0, back.data(), back.size()) != back.size() || back != head)
    return Error{"the new pack did not read back as written; the pack is unchanged", ErrorKind::Io};
  // The write lock is still held; the name must still lead to the file it locks, or the new
  // pack would take the place of one that another program put there.
  const auto stillNamed = [&]() -> Status {
    const auto named = IdentityOfPath(file.Target().string());
    const auto own = file_.Identity("cannot look at the pack");
    if (named && own && named->SameFile(*own)) return Status::Ok();
    return Error{"another program replaced " + path_ + " meanwhile; nothing was changed",
                 ErrorKind::Changed};
  };
  if (Status s = file.Commit(true, stillNamed); !s) return s.failure();
  return CompactSummary{*size, cursor};
}

}  // namespace zrk
