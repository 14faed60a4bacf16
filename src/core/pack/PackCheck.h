#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/EntryTable.h"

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

/// Measures a layout from records handed in one at a time, so that a directory can be
/// measured while it is streamed, without a table.
class PackLayoutMeter {
 public:
  /// `expected` is how many records will come: room for them is taken at once.
  explicit PackLayoutMeter(size_t expected = 0);
  void Add(const PackEntry& entry);
  /// The layout of the records added, in a file of `fileSize` bytes.
  PackLayout Finish(int64_t fileSize);

 private:
  size_t entries_ = 0;
  int64_t lowestBodyOffset_ = -1;
  std::vector<std::pair<int64_t, int64_t>> bodies_;  ///< [from, to) as the records give them
};

/// Measures the layout of a table read from a file of `fileSize` bytes. Touches no file.
PackLayout MeasurePack(const EntryTable& table, int64_t fileSize);

/// The problem with an entry's numbers in a file of `fileSize` bytes whose directory ends at
/// `directoryEnd`: negative sizes, unpacked bytes without stored ones, a body that overlaps
/// the directory or runs past the end of the file. Empty when the numbers are sound.
std::string CheckEntryNumbers(const PackEntry& entry, int64_t fileSize, int64_t directoryEnd);

/// The problem with an entry's name (GBK): unpack refuses to write it, for the reason given
/// (a name that would leave the output folder, an empty component, no file name...). Empty
/// when unpack writes it. Such names are refused as new names; older tools stored them.
std::string CheckEntryName(std::string_view name);

/// CheckEntryNumbers, then whether entry `index` of `pack` unpacks to its declared size.
/// `stored` and `unpacked` are buffers kept between calls. Safe on several threads at once,
/// each with its own buffers.
std::string CheckEntry(const Pack& pack, size_t index, int64_t fileSize, int64_t directoryEnd,
                       Bytes& stored, Bytes& unpacked);

}  // namespace zrk
