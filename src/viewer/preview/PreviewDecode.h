#pragma once

#include <QImage>
#include <QString>

#include "core/base/Bytes.h"

namespace zrkview {

/// Decodes an image entry's unpacked bytes for the preview. The content decides, as it does
/// for a texture loader: DDS by its magic, png, jpg and bmp through Qt, TGA (which has no
/// magic) through the core decoder, tried first for a "tga" entry. Returns a null image when
/// nothing decodes; never reads outside `bytes`.
QImage DecodePreviewImage(const zrk::Bytes& bytes, const QString& lowerExt);

}  // namespace zrkview
