#pragma once

#include <squish.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/base/Bytes.h"
#include "core/images/RgbaImage.h"

// DDS files made in code: block-compressed with libsquish, or packed through colour masks.
namespace zrk::test {

inline constexpr uint32_t PF_ALPHAPIXELS = 0x1;
inline constexpr uint32_t PF_FOURCC = 0x4;
inline constexpr uint32_t PF_RGB = 0x40;

struct PixelFormat {
  uint32_t flags = 0;
  const char* fourCc = "\0\0\0\0";
  uint32_t bits = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// A DDS file with the given top-level pixel data, laid out as the common writers do.
inline Bytes DdsFile(int width, int height, const PixelFormat& pf, const Bytes& data) {
  Bytes f(128, 0);
  std::memcpy(f.data(), "DDS ", 4);
  WriteLE32(&f[4], 124);
  WriteLE32(&f[8], 0x1007);  // caps, height, width, pixel format
  WriteLE32(&f[12], height);
  WriteLE32(&f[16], width);
  WriteLE32(&f[76], 32);
  WriteLE32(&f[80], int32_t(pf.flags));
  std::memcpy(&f[84], pf.fourCc, 4);
  WriteLE32(&f[88], int32_t(pf.bits));
  for (int i = 0; i < 4; ++i) WriteLE32(&f[92 + 4 * i], int32_t(pf.masks[i]));
  WriteLE32(&f[108], 0x1000);  // a texture
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

inline PixelFormat Compressed(const char* fourCc) { return {PF_FOURCC, fourCc, 0, {}}; }

inline Bytes CompressBlocks(const RgbaImage& src, int squishFlags) {
  Bytes blocks(size_t(squish::GetStorageRequirements(src.width, src.height, squishFlags)));
  squish::CompressImage(src.pixels.data(), src.width, src.height, blocks.data(),
                        squishFlags | squish::kColourRangeFit);
  return blocks;
}

// Packs every pixel with the masks, the way an uncompressed writer does: each channel keeps its
// top bits.
inline Bytes PackMasked(const RgbaImage& src, const PixelFormat& pf) {
  Bytes out;
  for (size_t i = 0; i < src.pixels.size(); i += 4) {
    uint32_t px = 0;
    for (int c = 0; c < 4; ++c) {
      const uint32_t mask = pf.masks[c];
      if (!mask) continue;
      const int bits = std::popcount(mask);
      px |= (uint32_t(src.pixels[i + c]) >> (8 - bits)) << std::countr_zero(mask);
    }
    for (uint32_t b = 0; b < pf.bits / 8; ++b) out.push_back(uint8_t(px >> (8 * b)));
  }
  return out;
}

// What a channel of `bits` bits should widen back to: its bits repeated down to bit 0.

}  // namespace zrk::test
