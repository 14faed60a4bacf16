#include "core/images/TgaDecoder.h"

#include <cstdlib>
#include <memory>
#include <string>

// stb_image is compiled here, private to this file and limited to its TGA reader, so that a
// hostile .tga entry can only ever reach the one decoder it was named for.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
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

constexpr size_t HEADER_SIZE = 18;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

Error Truncated() {
  return Error{"TGA file is truncated: its pixel data ends early", ErrorKind::Malformed};
}

// How the header says the pixels are stored, in the terms the reader below follows.
struct Layout {
  int width = 0;
  int height = 0;
  bool rle = false;
  size_t pixelBytes = 0;  // bytes per stored pixel (or per colour-map index)
  size_t dataStart = 0;   // where the pixels begin
};

Result<Layout> ReadLayout(ByteView file) {
  if (file.size() < HEADER_SIZE) {
    return Error{"TGA file is truncated: its header needs 18 bytes, the file has " +
                     std::to_string(file.size()),
                 ErrorKind::Malformed};
  }
  const uint8_t* h = file.data();
  const int idLength = h[0];
  const int mapType = h[1];
  int type = h[2];
  const int mapFirst = U16(h + 3);
  const int mapLength = U16(h + 5);
  const int mapBits = h[7];
  Layout l;
  l.width = U16(h + 12);
  l.height = U16(h + 14);
  const int bits = h[16];
  if (mapType > 1)
    return Error{"TGA colour-map type " + std::to_string(mapType) + " is unknown",
                 ErrorKind::Malformed};
  if (type >= 8) {
    type -= 8;
    l.rle = true;
  }
  if (mapType == 1 ? type != 1 : (type != 2 && type != 3)) {
    return Error{"TGA image type " + std::to_string(h[2]) + " is not supported",
                 ErrorKind::Malformed};
  }
  if (l.width == 0 || l.height == 0)
    return Error{"TGA image has no pixels (width or height 0)", ErrorKind::Malformed};
  if (int64_t(l.width) * l.height > MAX_IMAGE_PIXELS) {
    return Error{"TGA image of " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                     " pixels is too large to preview",
                 ErrorKind::Malformed};
  }
  auto validDepth = [](int b) { return b == 8 || b == 15 || b == 16 || b == 24 || b == 32; };
  if (!validDepth(bits))
    return Error{"TGA pixel depth of " + std::to_string(bits) + " bits", ErrorKind::Malformed};
  size_t paletteBytes = 0;
  if (mapType == 1) {
    if (bits != 8 && bits != 16) {
      return Error{"TGA colour-map index of " + std::to_string(bits) + " bits is not supported",
                   ErrorKind::Malformed};
    }
    if (!validDepth(mapBits)) {
      return Error{"TGA colour-map entry of " + std::to_string(mapBits) + " bits",
                   ErrorKind::Malformed};
    }
    if (mapLength == 0) return Error{"TGA colour map is empty", ErrorKind::Malformed};
    // The reader skips `mapFirst` bytes before the map, so the check does the same.
    paletteBytes = size_t(mapFirst) + size_t(mapLength) * size_t((mapBits + 7) / 8);
  }
  l.pixelBytes = size_t((bits + 7) / 8);
  l.dataStart = HEADER_SIZE + size_t(idLength) + paletteBytes;
  if (l.dataStart > file.size()) return Truncated();
  return l;
}

// True when the pixel data after the header covers every pixel of the image.
bool PixelDataComplete(ByteView file, const Layout& l) {
  const uint64_t pixels = uint64_t(l.width) * uint64_t(l.height);
  const size_t available = file.size() - l.dataStart;
  if (!l.rle) return pixels * l.pixelBytes <= available;
  // Walk the packets: a header byte, then one pixel repeated or a run of literal pixels.
  const uint8_t* p = file.data() + l.dataStart;
  const uint8_t* end = file.data() + file.size();
  uint64_t done = 0;
  while (done < pixels) {
    if (p == end) return false;
    const uint8_t packet = *p++;
    const uint64_t count = 1 + (packet & 0x7F);
    const uint64_t stored = (packet & 0x80) ? 1 : count;
    if (stored * l.pixelBytes > uint64_t(end - p)) return false;
    p += stored * l.pixelBytes;
    done += count;  // a packet may run over the end of the image; the reader stops there
  }
  return true;
}

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

Result<RgbaImage> DecodeTga(ByteView file) {
  auto layout = ReadLayout(file);
  if (!layout) return layout.failure();
  if (!PixelDataComplete(file, *layout)) return Truncated();
  if (file.size() > size_t(INT32_MAX)) return Error{"TGA file is too large", ErrorKind::Malformed};

  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4));
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    return Error{std::string("TGA file cannot be decoded: ") + (reason ? reason : "unknown"),
                 ErrorKind::Malformed};
  }
  if (w != layout->width || h != layout->height) {
    return Error{"TGA file cannot be decoded: unexpected size", ErrorKind::Malformed};
  }
  RgbaImage image{w, h, Bytes(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4)};
  return image;
}

}  // namespace zrk
