#pragma once

#include "core/Result.h"
#include "core/RgbaImage.h"

namespace zrk {

/// Decodes a Windows bitmap or a baseline/progressive JPEG held in memory. The size is
/// checked against the decoder limits before any pixel memory is taken; a file that is
/// neither, or is damaged, gives an error saying why.
[[nodiscard]] Result<RgbaImage> DecodeBmpOrJpg(ByteView file);

}  // namespace zrk
