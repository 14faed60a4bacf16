#pragma once

#include <cstdint>

#include "core/base/Bytes.h"

namespace zrk {

/// A decoded picture: 8-bit R, G, B, A per pixel, rows top to bottom with no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  Bytes pixels;  ///< width × height × 4 bytes
};

/// The largest side a decoder accepts; larger headers are refused before any allocation.
inline constexpr int MAX_IMAGE_SIDE = 16384;
/// The most pixels a decoder produces (256 MiB of RGBA), so a small hostile header cannot
/// make the preview allocate gigabytes.
inline constexpr int64_t MAX_IMAGE_PIXELS = int64_t(1) << 26;

}  // namespace zrk
