#pragma once

#include "core/base/Result.h"
#include "core/images/RgbaImage.h"

namespace zrk {

/// The bytes of a PNG file holding `image` as 8-bit RGBA, alpha kept. Fails only for an
/// image whose size does not match its pixels or that PNG cannot hold.
[[nodiscard]] Result<Bytes> EncodePng(const RgbaImage& image);

}  // namespace zrk
