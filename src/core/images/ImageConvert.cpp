/*
 * Chooses a decoder for a picture entry and re-encodes the result as PNG. ConvertImageToPng uses
 * the caller's decoder if there is one, otherwise DecodeImageEntry, and passes a decoding error on
 * without encoding.
 */
#include "core/images/ImageConvert.h"

#include "core/images/BmpJpgDecoder.h"
#include "core/images/DdsDecoder.h"
#include "core/images/PngWriter.h"
#include "core/images/TgaDecoder.h"
#include "core/names/Gbk.h"

namespace zrk {
namespace {

std::string LowerExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t sep = name.find_last_of("\\/");
  // A dot before the last separator belongs to a folder: "a.b/c" has no extension.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return AsciiLowerGbk(name.substr(dot + 1));
}

}  // namespace

bool IsPngConvertibleName(std::string_view name) {
  const std::string ext = LowerExtension(name);
  return ext == "dds" || ext == "tga" || ext == "bmp" || ext == "jpg" || ext == "jpeg";
}

Result<RgbaImage> DecodeImageEntry(std::string_view name, ByteView content) {
  if (content.empty()) return Error{"the entry is empty", ErrorKind::Malformed};
  if (content.size() >= 4 && AsText(content.first(4)) == "DDS ") return DecodeDds(content);
  // TGA has no leading signature, so the name decides here; DDS is recognised by content whatever
  // the name.
  if (LowerExtension(name) == "tga") return DecodeTga(content);
  auto image = DecodeBmpOrJpg(content);
  if (image) return image;
  auto tga = DecodeTga(content);
  // When both attempts fail, the BMP/JPEG error is the one reported.
  return tga ? std::move(tga) : std::move(image);
}

Result<Bytes> ConvertImageToPng(std::string_view name, ByteView content,
                                const ImageDecoder& decode) {
  auto image = decode ? decode(name, content) : DecodeImageEntry(name, content);
  if (!image) return image.failure();
  return EncodePng(*image);
}

}  // namespace zrk
