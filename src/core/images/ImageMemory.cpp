#include "core/images/ImageMemory.h"

#include <algorithm>

#include "core/images/ImageConvert.h"
#include "core/images/RgbaImage.h"

namespace zrk {
namespace {

// Per pixel at the peak: the decoder's RGBA output and the copy the picture is kept in, then
// the PNG writer's filtered copy and its compressed output beside the picture.
constexpr uint64_t BYTES_PER_PIXEL = 14;
// A progressive JPEG's decoder keeps two bytes per coefficient of every component, on top.
constexpr uint64_t PROGRESSIVE_EXTRA_PER_PIXEL = 6;

uint32_t Le16(ByteView b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t Le32(ByteView b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

struct Size {
  uint64_t width = 0, height = 0;
  bool progressive = false;
};

// Walks the JPEG segments up to the first frame header, which gives the size and the coding.
Size JpegSize(ByteView b) {
  size_t p = 2;
  while (p + 4 <= b.size()) {
    if (b[p] != 0xFF) return {};
    const uint8_t marker = b[p + 1];
    if (marker == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    const size_t length = size_t(b[p + 2]) << 8 | b[p + 3];
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (p + 9 > b.size()) return {};
      Size s;
      s.height = uint64_t(b[p + 5]) << 8 | b[p + 6];
      s.width = uint64_t(b[p + 7]) << 8 | b[p + 8];
      s.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      return s;
    }
    if (length < 2) return {};
    p += 2 + length;
  }
  return {};
}

Size PictureSize(ByteView b) {
  if (b.size() >= 20 && b[0] == 'D' && b[1] == 'D' && b[2] == 'S' && b[3] == ' ')
    return {Le32(b, 16), Le32(b, 12), false};
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) return JpegSize(b);
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
    const auto height = int32_t(Le32(b, 22));
    return {Le32(b, 18), uint64_t(height < 0 ? -int64_t(height) : height), false};
  }
  // A TGA has no magic: the preview takes anything else as one.
  if (b.size() >= 18) return {Le16(b, 12), Le16(b, 14), false};
  return {};
}

}  // namespace

uint64_t PictureMemoryEstimate(std::string_view name, ByteView content) {
  if (!IsPngConvertibleName(name)) return 0;
  const Size s = PictureSize(content);
  // The decoders refuse more pixels than this before taking any memory for them.
  const uint64_t pixels = std::min<uint64_t>(s.width * s.height, uint64_t(MAX_IMAGE_PIXELS));
  return pixels * (BYTES_PER_PIXEL + (s.progressive ? PROGRESSIVE_EXTRA_PER_PIXEL : 0));
}

}  // namespace zrk
