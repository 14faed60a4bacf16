#include "core/pack/PayloadCodec.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <string>

namespace zrk {
namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

libdeflate_compressor* ThreadCompressor(int level) {
  if (level < 0 || level > MAX_LEVEL) return nullptr;
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c[MAX_LEVEL + 1];
  if (!c[level]) c[level].reset(libdeflate_alloc_compressor(level));
  return c[level].get();
}

// Deflate cannot expand data by more than 1032:1, so a stream of n bytes never yields more
// than this; it caps the buffer when the declared size is a lie.
constexpr uint64_t MaxInflatedSize(size_t streamBytes) {
  return uint64_t(streamBytes) * 1032 + 1024;
}

}  // namespace

std::optional<size_t> UnpackStoredBodyInto(ByteView stored, int32_t unpackedSize, Bytes& out,
                                           uint64_t maxBytes) {
  // The output area is twice the declared size in wrapping 32-bit arithmetic; a result that
  // is not positive as a signed number means there is nothing to unpack.
  const int32_t limit = static_cast<int32_t>(static_cast<uint32_t>(unpackedSize) << 1);
  if (limit <= 0) return std::nullopt;
  libdeflate_decompressor* d = ThreadDecompressor();
  if (!d) return std::nullopt;

  // Grow towards the limit only as the stream proves it holds that much, so that a forged
  // size near 2 GB does not reserve 2 GB up front.
  const uint64_t hardCap =
      std::min<uint64_t>({uint64_t(limit), MaxInflatedSize(stored.size()), maxBytes});
  uint64_t cap = std::min<uint64_t>(hardCap, std::max<uint64_t>(uint64_t(unpackedSize) + 1, 4096));
  if (cap > uint64_t(limit)) cap = uint64_t(limit);
  for (;;) {
    if (out.size() < cap) out.resize(cap);
    size_t inUsed = 0, produced = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(d, stored.data(), stored.size(),
                                                              out.data(), cap, &inUsed, &produced);
    if (r == LIBDEFLATE_SUCCESS) return produced;
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE || cap >= hardCap) return std::nullopt;
    cap = std::min<uint64_t>(hardCap, cap * 2);
  }
}

Bytes UnpackStoredBody(ByteView stored, int32_t unpackedSize) {
  Bytes out;
  const auto n = UnpackStoredBodyInto(stored, unpackedSize, out);
  if (!n) return {};
  out.resize(*n);
  out.shrink_to_fit();
  return out;
}

Bytes UnpackPayload(ByteView container) {
  if (container.size() < 8 || static_cast<uint32_t>(ReadLE32(container.data())) != PAYLOAD_MAGIC)
    return {};
  return UnpackStoredBody(container.subspan(8), ReadLE32(container.data() + 4));
}

Status CheckEntrySize(std::string_view what, uint64_t size) {
  if (size <= uint64_t(MAX_ENTRY_BYTES)) return Status::Ok();
  return Error{std::string(what) + " holds " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(MAX_ENTRY_BYTES) + " bytes an entry can hold",
               ErrorKind::Other};
}

Bytes PackPayload(ByteView data, int level) {
  // Past this the container would declare a size that no reader unpacks.
  if (data.size() > uint64_t(MAX_ENTRY_BYTES)) return {};
  const size_t area = data.size() + data.size() / 1000 + 1024;
  Bytes out(8 + (data.empty() ? 0 : area));
  WriteLE32(out.data(), static_cast<int32_t>(PAYLOAD_MAGIC));
  WriteLE32(out.data() + 4, static_cast<int32_t>(data.size()));
  if (data.empty()) return out;
  libdeflate_compressor* c = ThreadCompressor(level);
  if (!c) return {};
  const size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data() + 8, area);
  if (n == 0) return {};
  out.resize(8 + n);
  return out;
}

std::optional<StoredBody> MakeStoredBody(ByteView content, int level) {
  Bytes container = PackPayload(content, level);
  if (container.size() < 8) return std::nullopt;
  StoredBody body;
  body.unpackedSize = ReadLE32(container.data() + 4);
  body.stored.assign(container.begin() + 8, container.end());
  return body;
}

}  // namespace zrk
