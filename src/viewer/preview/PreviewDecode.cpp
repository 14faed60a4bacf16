#include "preview/PreviewDecode.h"

#include <QBuffer>
#include <QImageReader>

#include "core/images/DdsDecoder.h"
#include "core/images/TgaDecoder.h"

namespace zrkview {
namespace {

// Hands the decoded pixels to a QImage without copying them; the image frees them.
QImage ToQImage(zrk::RgbaImage&& rgba) {
  auto* owned = new zrk::Bytes(std::move(rgba.pixels));
  return QImage(
      owned->data(), rgba.width, rgba.height, qsizetype(rgba.width) * 4, QImage::Format_RGBA8888,
      [](void* p) { delete static_cast<zrk::Bytes*>(p); }, owned);
}

QImage ThroughCore(zrk::Result<zrk::RgbaImage> decoded) {
  return decoded.ok() ? ToQImage(std::move(*decoded)) : QImage();
}

// Only the formats a game texture comes in: a hostile entry never reaches another plugin.
QImage ThroughQt(const zrk::Bytes& bytes) {
  QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QByteArray format = reader.format();
  if (format != "png" && format != "jpeg" && format != "jpg" && format != "bmp") return {};
  return reader.read();
}

}  // namespace

QImage DecodePreviewImage(const zrk::Bytes& bytes, const QString& lowerExt) {
  if (bytes.empty()) return {};
  const zrk::ByteView view(bytes);
  if (bytes.size() >= 4 && zrk::AsText(view.first(4)) == "DDS ") {
    return ThroughCore(zrk::DecodeDds(view));
  }
  if (lowerExt == QLatin1String("tga")) {
    QImage image = ThroughCore(zrk::DecodeTga(view));
    return image.isNull() ? ThroughQt(bytes) : image;
  }
  QImage image = ThroughQt(bytes);
  return image.isNull() ? ThroughCore(zrk::DecodeTga(view)) : image;
}

}  // namespace zrkview
