#pragma once

#include "core/base/Result.h"
#include "core/images/RgbaImage.h"

namespace zrk {

/// Decodes a Windows bitmap or a baseline/progressive JPEG held in memory. The size is
/// checked against the decoder limits before any pixel memory is taken; a file that is
/// neither, or is damaged, gives an error saying why. `max_pixels` may lower the pixel limit
/// (never raise it) for callers that must stay fast on any input.
[[nodiscard]] Result<RgbaImage> DecodeBmpOrJpg(ByteView file,
                                               int64_t max_pixels = MAX_IMAGE_PIXELS);

}  // namespace zrk
