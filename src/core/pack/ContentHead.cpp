#include "core/pack/ContentHead.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace zrk {

// libdeflate unpacks whole streams only; zlib's inflate can stop once it has produced enough.
Result<Bytes> ReadContentHead(const Pack& pack, size_t index, size_t limit) {
  if (!pack.Entries().Contains(index)) return pack.ReadContent(index);
  const PackEntry& e = pack.Entries().At(index);
  if (e.unpackedSize == 0) return Bytes();
  // Every failure is told in ReadContent's words: it is asked again, and finds the damage.
  auto damaged = [&] { return pack.ReadContent(index); };
  if (e.storedSize <= 0 || e.bodyOffset < 0 || e.unpackedSize < 0) return damaged();
  const auto fileSize = pack.FileSize();
  if (!fileSize || e.bodyOffset + int64_t(e.storedSize) > *fileSize) return damaged();

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return damaged();
  Bytes out(size_t(std::min<uint64_t>(limit, uint64_t(e.unpackedSize) * 2)));
  Bytes in(std::min<size_t>(size_t(64) << 10, size_t(e.storedSize)));
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int64_t read = 0;
  int result = Z_OK;
  while (z.avail_out > 0 && result != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (read == e.storedSize) break;  // the stream ends early
      const size_t n = std::min<size_t>(in.size(), size_t(e.storedSize - read));
      if (pack.ReadAt(e.bodyOffset + read, in.data(), n) != n) break;
      read += int64_t(n);
      z.next_in = in.data();
      z.avail_in = uInt(n);
    }
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
  }
  const size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END && z.avail_out > 0) return damaged();
  out.resize(produced);
  return out;
}

}  // namespace zrk
