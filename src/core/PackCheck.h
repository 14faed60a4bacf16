#pragma once

#include <cstdint>
#include <string>

#include "core/Bytes.h"
#include "core/EntryTable.h"

namespace zrk {

class Pack;

/// How a pack's bytes are used, as `zrk info` shows it.
struct PackLayout {
  size_t entries = 0;
  int64_t fileSize = 0;
  int64_t directoryEnd = 0;       ///< where the last record ends
  int64_t lowestBodyOffset = -1;  ///< of the bodies with stored bytes; -1 when there is none
  /// Bytes that neither the header and directory nor any body (the part inside the file)
  /// covers; bodies may overlap or be shared.
  int64_t unreferencedBytes = 0;
};

/// Measures the layout of a table read from a file of `fileSize` bytes. Touches no file.
PackLayout MeasurePack(const EntryTable& table, int64_t fileSize);

/// The problem with an entry's numbers in a file of `fileSize` bytes whose directory ends at
/// `directoryEnd`: negative sizes, unpacked bytes without stored ones, a body that overlaps
/// the directory or runs past the end of the file. Empty when the numbers are sound.
std::string CheckEntryNumbers(const PackEntry& entry, int64_t fileSize, int64_t directoryEnd);

/// CheckEntryNumbers, then whether entry `index` of `pack` unpacks to its declared size.
/// `stored` and `unpacked` are buffers kept between calls. Safe on several threads at once,
/// each with its own buffers.
std::string CheckEntry(const Pack& pack, size_t index, int64_t fileSize, int64_t directoryEnd,
                       Bytes& stored, Bytes& unpacked);

}  // namespace zrk
