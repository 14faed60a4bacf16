#pragma once

#include "core/base/Result.h"
#include "core/images/RgbaImage.h"

namespace zrk {

/// Decodes a Truevision TGA image held in memory: true-colour, grey or colour-mapped, plain
/// or run-length encoded, either row order. Checks that the pixel data is all there before
/// decoding, so a truncated file gives an error instead of a picture padded with black.
[[nodiscard]] Result<RgbaImage> DecodeTga(ByteView file);

}  // namespace zrk
