#include "core/images/BmpJpgDecoder.h"

#include <memory>
#include <string>

// A second private copy of stb_image, limited to BMP and JPEG, so that these entries reach
// only the readers they were named for (the TGA decoder keeps its own TGA-only copy).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 65535
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zrk {
namespace {

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

Error CannotDecode(const char* reason) {
  return Error{std::string("image cannot be decoded: ") + (reason ? reason : "unknown"),
               ErrorKind::Malformed};
}

// The system's stb_image (2.27) fills a Huffman table's list of code sizes from the 16 code
// counts of a DHT segment without checking that they add up to at most 256, and writes past
// the table, into the rest of the decoder's state and beyond, when they do not. Every place
// the decoder might take a DHT segment from is checked first: each FF C4 in the file, read
// table by table as the decoder reads it (bytes past the end read as zero, as there).
bool HasOverlongHuffmanTable(ByteView f) {
  const auto at = [&](size_t i) -> unsigned { return i < f.size() ? f[i] : 0u; };
  for (size_t p = 0; p + 1 < f.size(); ++p) {
    if (f[p] != 0xFF || f[p + 1] != 0xC4) continue;
    long left = long(at(p + 2) << 8 | at(p + 3)) - 2;
    size_t q = p + 4;
    while (left > 0 && q < f.size()) {
      const unsigned tableClass = at(q) >> 4, id = at(q) & 15u;
      ++q;
      if (tableClass > 1 || id > 3) break;  // refused by the decoder itself
      unsigned codes = 0;
      for (int i = 0; i < 16; ++i) codes += at(q++);
      if (codes > 256) return true;
      q += codes;
      left -= 17 + long(codes);
    }
  }
  return false;
}

// Whether the decoder reads the file as a JPEG: it skips any number of FF fill bytes before
// the start-of-image marker, as before every marker.
bool ReadAsJpeg(ByteView f) {
  size_t i = 0;
  while (i < f.size() && f[i] == 0xFF) ++i;
  return i > 0 && i < f.size() && f[i] == 0xD8;
}

}  // namespace

Result<RgbaImage> DecodeBmpOrJpg(ByteView file, int64_t max_pixels) {
  if (file.size() > size_t(INT32_MAX)) return Error{"image is too large", ErrorKind::Malformed};
  if (ReadAsJpeg(file) && HasOverlongHuffmanTable(file))
    return CannotDecode("a Huffman table holds more than 256 codes");
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &channels))
    return CannotDecode(stbi_failure_reason());
  if (w <= 0 || h <= 0 || w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE ||
      int64_t(w) * h > MAX_IMAGE_PIXELS || int64_t(w) * h > max_pixels)
    return Error{"image is too large: " + std::to_string(w) + " x " + std::to_string(h),
                 ErrorKind::Malformed};
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4));
  if (!pixels) return CannotDecode(stbi_failure_reason());
  return RgbaImage{w, h, Bytes(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4)};
}

}  // namespace zrk
