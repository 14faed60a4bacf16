#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Bytes.h"
#include "core/EntryTable.h"
#include "core/Result.h"

namespace zrk {

/// How a pack is opened.
enum class OpenMode {
  ReadWrite,  ///< for writing where possible; a read-only file or medium opens read-only
  ReadOnly,   ///< for reading only
};

/// An open pack file and its directory. Reads work at absolute offsets and may run on
/// several threads at once; writes happen on one thread, while no reader uses the table.
class Pack {
 public:
  ~Pack();
  Pack(const Pack&) = delete;
  Pack& operator=(const Pack&) = delete;

  /// Opens an existing pack (never creates one) and reads its directory. A negative count,
  /// a directory past the end of the file or one too large for memory is refused.
  static Result<std::unique_ptr<Pack>> Open(const std::string& path,
                                            OpenMode mode = OpenMode::ReadWrite);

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
  /// Adds an entry: body, record after the directory, then the count. A body that lies where
  /// the record must go is moved to the end first. Returns the new 1-based index.
  Result<size_t> AppendEntry(std::string_view name, ByteView content);

 private:
  Pack(int fd, std::string path, bool readOnly);
  Status ReadDirectory();
  Status WriteAll(int64_t offset, ByteView bytes);
  Status AppendBody(int64_t end, ByteView body);
  Status CheckWritable() const;
  Status MoveBodyToEnd(size_t index, int64_t& end);

  int fd_ = -1;
  std::string path_;
  bool readOnly_ = false;
  EntryTable table_;
};

}  // namespace zrk
