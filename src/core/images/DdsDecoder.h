#pragma once

#include "core/base/Result.h"
#include "core/images/RgbaImage.h"

namespace zrk {

/// Decodes the top mip level of a DirectDraw Surface held in memory: DXT1, DXT2/DXT3,
/// DXT4/DXT5, and uncompressed 8, 16, 24 or 32-bit pixels described by colour masks
/// (A8R8G8B8, X8R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4, R8G8B8 and the like). Never reads past
/// `file`; a malformed, truncated or unsupported file gives an error saying why.
[[nodiscard]] Result<RgbaImage> DecodeDds(ByteView file);

}  // namespace zrk
