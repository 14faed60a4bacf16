#pragma once

#include <string>
#include <string_view>

#include "core/base/Bytes.h"

namespace zrk {

/// A short description of an image file's format from its header, for a tool tip: the DDS
/// kind (DXT1, DXT3, DXT5 or uncompressed with its bits per pixel) and mip-map count, the
/// bits per pixel of TGA, BMP and PNG files, "JPEG" for JPEG. Empty when the header is not
/// one of these or is cut short. Reads only the header, never past `file`.
std::string DescribeImage(ByteView file);

}  // namespace zrk
