/*
 * Tells an image's format from its first bytes and turns a few header fields into a short text.
 * DescribeImage tries the formats with a magic first and guesses at TGA last, since nearly any
 * bytes could pass for one. U32 and U16 read little-endian without a bounds check, so each caller
 * tests the size beforehand.
 */
#include "core/images/ImageInfo.h"

#include <cstdint>

namespace zrk {
namespace {

uint32_t U32(ByteView b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t U16(ByteView b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

std::string Dds(ByteView f) {
  // Magic and header take 128 bytes together, so the fixed offsets read below are all inside the
  // file.
  if (f.size() < 128) return {};
  const uint32_t mips = U32(f, 28);
  const uint32_t flags = U32(f, 80);
  std::string kind;
  if (flags & 0x4) {  // a four-character code names the compression
    kind.assign(reinterpret_cast<const char*>(f.data()) + 84, 4);
    for (char& c : kind)
      if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) c = '?';
  } else {
    kind = "uncompressed " + std::to_string(U32(f, 88)) + "-bit";
  }
  // A count of 0 or 1 both mean the picture alone.
  return "DDS " + kind + ", " + std::to_string(mips > 1 ? mips : 1) + " mip-map" +
         (mips > 1 ? "s" : "");
}

}  // namespace

std::string DescribeImage(ByteView f) {
  auto starts = [&](std::string_view magic) {
    return f.size() >= magic.size() && AsText(f.first(magic.size())) == magic;
  };
  if (starts("DDS ")) return Dds(f);
  if (starts("\x89PNG\r\n\x1a\n") && f.size() >= 26) {
    static const int CHANNELS[] = {1, 0, 3, 1, 2, 0, 4};
    const int colour = f[25];
    // Bits per pixel are depth times channels: depth 8 with colour 6 gives 8 * 4 = 32.
    const int channels = colour <= 6 ? CHANNELS[colour] : 0;
    if (colour == 3) return "PNG " + std::to_string(f[24]) + "-bit palette";
    return "PNG " + std::to_string(f[24] * channels) + "-bit";
  }
  if (starts("\xFF\xD8\xFF")) return "JPEG";
  if (starts("BM") && f.size() >= 30) return "BMP " + std::to_string(U16(f, 28)) + "-bit";
  // TGA has no magic: a header whose image type and depth make sense.
  if (f.size() >= 18) {
    // Clearing bit 3 folds the run-length types onto the plain ones: 10 becomes 2, and the bit
    // itself adds " RLE".
    const int type = f[2] & ~8, depth = f[16];
    if ((type == 1 || type == 2 || type == 3) &&
        (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32))
      return "TGA " + std::to_string(depth) + "-bit" + ((f[2] & 8) ? " RLE" : "");
  }
  return {};
}

}  // namespace zrk
