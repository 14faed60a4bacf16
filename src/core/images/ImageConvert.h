#pragma once

#include <functional>
#include <string_view>

#include "core/base/Result.h"
#include "core/images/RgbaImage.h"

namespace zrk {

/// True for an entry name (GBK) that names a picture which can be written as PNG: a DDS,
/// TGA, BMP or JPG file, by its extension, without regard to ASCII case.
[[nodiscard]] bool IsPngConvertibleName(std::string_view name);

/// Decodes a picture entry the way the preview reads it: DDS by its magic, a ".tga" entry as
/// TGA, anything else as BMP or JPEG and, failing that, as TGA (which has no magic).
[[nodiscard]] Result<RgbaImage> DecodeImageEntry(std::string_view name, ByteView content);

/// Decodes a picture entry; the viewer passes its own to keep the preview's pixels.
using ImageDecoder = std::function<Result<RgbaImage>(std::string_view name, ByteView content)>;

/// The PNG bytes of a picture entry, decoded with `decode` (DecodeImageEntry when empty).
[[nodiscard]] Result<Bytes> ConvertImageToPng(std::string_view name, ByteView content,
                                              const ImageDecoder& decode = {});

}  // namespace zrk
