#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/Bytes.h"

namespace zrk {

/// Bytes that decoding a picture entry and writing it as PNG is expected to take at its peak,
/// beyond the entry's own bytes, read from its header alone (DDS, TGA, BMP, JPEG): the pixels
/// times what the decoder and the PNG writer keep per pixel, more for a progressive JPEG,
/// whose decoder holds every coefficient at once. 0 when the header gives no size.
[[nodiscard]] uint64_t PictureMemoryEstimate(std::string_view name, ByteView content);

}  // namespace zrk
