#pragma once
// Inside the library only: what the pack's table reader and its directory stream share.

#include <cstring>
#include <limits>
#include <string>

#include "core/base/Bytes.h"
#include "core/base/EntryTable.h"
#include "core/base/Result.h"
#include "core/system/FileIo.h"

namespace zrk {

/// Records read per block: large enough that reads cost little, small enough (600 KiB) that
/// the buffer stays warm in the cache.
inline constexpr size_t RECORDS_PER_BLOCK = 2048;

/// Whether a directory of `count` records can belong to a pack of `fileSize` bytes.
inline Status CheckDirectoryCount(int32_t count, int64_t fileSize) {
  if (count < 0)
    return Error{"not a pack: the entry count is negative (" + std::to_string(count) + ")",
                 ErrorKind::Malformed};
  const int64_t directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(count) * PACK_RECORD_SIZE;
  // Offsets are signed 32-bit: a directory that reaches past them cannot be a pack, however
  // large a sparse file claims to be.
  if (directoryEnd > int64_t(std::numeric_limits<int32_t>::max()))
    return Error{"not a pack: its directory of " + std::to_string(count) +
                     " entries reaches past the 2 GiB offset range",
                 ErrorKind::Malformed};
  if (directoryEnd > fileSize)
    return Error{"not a pack: its directory of " + std::to_string(count) +
                     " entries runs past the end of the file",
                 ErrorKind::Malformed};
  return Status::Ok();
}

/// The error for a read of the pack that the system refused.
inline Error PackReadFailure(int err) {
  return Error{std::string("cannot read the pack: ") + std::strerror(err), ErrorKind::Io};
}

/// Reads the entry count of the pack open as `fd` and checks it against `fileSize`.
inline Result<int32_t> ReadDirectoryCount(NativeFile fd, int64_t fileSize) {
  uint8_t countBytes[4] = {};
  int readError = 0;
  if (ReadAtMost(fd, PACK_COUNT_OFFSET, countBytes, 4, &readError) != 4)
    return readError ? PackReadFailure(readError)
                     : Error{"not a pack: the file is too short to hold an entry count",
                             ErrorKind::Malformed};
  const int32_t count = ReadLE32(countBytes);
  if (Status fits = CheckDirectoryCount(count, fileSize); !fits) return fits.failure();
  return count;
}

/// The name field of a record: its bytes up to the first zero, or all 260.
inline std::string_view RecordName(const uint8_t* rec) {
  const void* zero = std::memchr(rec, 0, PACK_NAME_SIZE);
  const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - rec) : PACK_NAME_SIZE;
  return std::string_view(reinterpret_cast<const char*>(rec), length);
}

/// The numbers of record `index` (1-based), whose bytes start at `rec`.
inline PackEntry RecordNumbers(const uint8_t* rec, size_t index) {
  PackEntry e;
  e.recordPos = int32_t(RecordPosOf(index));
  e.bodyOffset = ReadLE32(rec + RECORD_BODY_OFFSET);
  e.storedSize = ReadLE32(rec + RECORD_STORED_SIZE);
  e.unpackedSize = ReadLE32(rec + RECORD_UNPACKED_SIZE);
  return e;
}

}  // namespace zrk
