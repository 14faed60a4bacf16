/*
 * Measures how a pack's bytes are used and looks for entries that could not be unpacked. Records
 * go through Add one by one, which collects their body spans, and Finish then merges these with
 * the directory's span to find the bytes nothing covers. The entry checks are separate from that
 * and answer with a problem text, empty when there is none.
 */
#include "core/pack/PackCheck.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/names/EntryNames.h"
#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"

namespace zrk {

// One more than the records, for the header and directory span that Finish appends.
PackLayoutMeter::PackLayoutMeter(size_t expected) { bodies_.reserve(expected + 1); }

void PackLayoutMeter::Add(const PackEntry& e) {
  ++entries_;
  // Such a record still counts as an entry, since it takes up directory space, but it has no span
  // to cover.
  if (e.storedSize <= 0 || e.bodyOffset < 0) return;
  if (lowestBodyOffset_ < 0 || e.bodyOffset < lowestBodyOffset_) lowestBodyOffset_ = e.bodyOffset;
  bodies_.emplace_back(e.bodyOffset, int64_t(e.bodyOffset) + e.storedSize);
}

// Clips and sorts the collected spans in place, so it belongs after the last Add.
PackLayout PackLayoutMeter::Finish(int64_t fileSize) {
  PackLayout layout;
  layout.entries = entries_;
  layout.fileSize = fileSize;
  layout.directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(entries_) * PACK_RECORD_SIZE;
  layout.lowestBodyOffset = lowestBodyOffset_;
  // Only the part inside the file counts; the header and directory are covered too.
  auto& spans = bodies_;
  for (auto& [from, to] : spans) to = std::min(to, fileSize);
  spans.emplace_back(0, std::min(layout.directoryEnd, fileSize));
  std::sort(spans.begin(), spans.end());
  // Sorted spans are swept once, and reach keeps shared bytes from counting twice: [0,100),
  // [100,150) and [120,200) add 100, 50 and 50, which leaves 50 unreferenced in a file of 250.
  int64_t covered = 0, reach = 0;
  for (const auto& [from, to] : spans) {
    if (to <= from) continue;  // a body that starts past the end of the file
    const int64_t start = std::max(from, reach);
    if (to > start) covered += to - start;
    reach = std::max(reach, to);
  }
  layout.unreferencedBytes = std::max<int64_t>(0, fileSize - covered);
  return layout;
}

PackLayout MeasurePack(const EntryTable& t, int64_t fileSize) {
  PackLayoutMeter meter(t.Size());
  for (size_t i = 1; i <= t.Size(); ++i) meter.Add(t.At(i));
  return meter.Finish(fileSize);
}

std::string CheckEntryNumbers(const PackEntry& e, int64_t fileSize, int64_t directoryEnd) {
  if (e.storedSize < 0) return "negative stored size " + std::to_string(e.storedSize);
  if (e.unpackedSize < 0) return "negative unpacked size " + std::to_string(e.unpackedSize);
  // The offset is not looked at here, as an empty entry has no body to place.
  if (e.storedSize == 0) {
    return e.unpackedSize == 0
               ? std::string()
               : "no stored bytes for " + std::to_string(e.unpackedSize) + " unpacked bytes";
  }
  if (e.bodyOffset < directoryEnd)
    return "body at " + std::to_string(e.bodyOffset) + " overlaps the directory";
  // Summed in 64 bits, so that a large offset plus size cannot wrap round and pass.
  if (int64_t(e.bodyOffset) + e.storedSize > fileSize)
    return "body at " + std::to_string(e.bodyOffset) + " + " + std::to_string(e.storedSize) +
           " runs past the end of the file (" + std::to_string(fileSize) + ")";
  return {};
}

std::string CheckEntryName(std::string_view name) {
  std::vector<std::string_view> parts;
  if (Status s = EntryPathComponents(name, parts); !s)
    return "unpack refuses this name: " + s.error();
  return {};
}

std::string CheckEntry(const Pack& pack, size_t index, int64_t fileSize, int64_t directoryEnd,
                       Bytes& stored, Bytes& unpacked) {
  const PackEntry& e = pack.Entries().At(index);
  // An empty entry ends here too, with no problem and nothing read.
  if (std::string problem = CheckEntryNumbers(e, fileSize, directoryEnd);
      !problem.empty() || e.storedSize == 0)
    return problem;
  const size_t got = pack.ReadStoredBodyInto(index, stored);
  // Only the bytes just read are passed on, because the reused buffer may be longer.
  const auto n = UnpackStoredBodyInto(ByteView(stored.data(), got), e.unpackedSize, unpacked);
  if (!n) return "the body does not unpack";
  if (int64_t(*n) != e.unpackedSize)
    return "unpacks to " + std::to_string(*n) + " bytes, not the declared " +
           std::to_string(e.unpackedSize);
  return {};
}

}  // namespace zrk
