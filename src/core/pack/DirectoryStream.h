#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/EntryTable.h"
#include "core/base/Result.h"
#include "core/system/FileHandle.h"

namespace zrk {

struct PackJournal;

/// One directory record as the stream hands it out: valid until the next block is read.
struct DirectoryRecord {
  size_t index = 0;        ///< 1-based
  std::string_view name;   ///< GBK, as the name field holds it up to its first zero byte
  bool plainName = false;  ///< the name is printable ASCII without '%': text as it stands
};

/// Reads a pack's directory block by block, for commands that look at each record once and
/// need no table: listing a million entries this way costs one small buffer, not a table.
///
/// Each block is read under the pack's shared table lock, which is let go between blocks, so
/// that a slow reader (a listing piped into a pager) never holds up a writer. A write between
/// two blocks ends the stream with kind Changed instead of mixing two tables.
class DirectoryStream {
 public:
  /// Opens the pack at `path` and checks its count against its size, as a full open does.
  static Result<std::unique_ptr<DirectoryStream>> Open(const std::string& path);
  ~DirectoryStream();
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  /// The number of records.
  size_t Count() const { return size_t(count_); }
  /// The file's size when the stream was opened.
  int64_t FileSize() const { return size_; }
  /// Reads the next block of records in directory order; returns how many it holds, 0 once
  /// every record was handed out.
  Result<size_t> NextBlock();
  /// Record `k` (from 0) of the block last read. Records are decoded as they are asked for,
  /// so that a record's bytes are looked at while they are still in the processor's cache.
  DirectoryRecord Record(size_t k) const;
  /// The numbers of record `k` of the block last read: record position, body offset and
  /// sizes (no arena fields). Apart from the name, as they lie in another cache line that a
  /// listing of names need not touch.
  PackEntry Numbers(size_t k) const;

 private:
  DirectoryStream(FileHandle file, std::string path);
  Status ReadCountLocked();
  Status CheckSameFileLocked() const;

  FileHandle file_;
  std::string path_;
  int32_t count_ = 0;
  int32_t countOnDisk_ = 0;  ///< differs from count_ while a journal waits to be finished
  /// A removal or rename left unfinished, which is laid over every block read.
  std::unique_ptr<PackJournal> journal_;
  int64_t size_ = 0;
  int64_t mtimeSec_ = 0, mtimeNsec_ = 0;
  size_t next_ = 0;        ///< records read so far
  size_t blockFirst_ = 0;  ///< index of the block's first record, less one
  Bytes block_;
};

}  // namespace zrk
