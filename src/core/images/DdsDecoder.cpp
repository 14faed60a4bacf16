/*
 * Turns the top image of a DDS file into 8-bit RGBA pixels. DecodeDds first checks the magic, the
 * length, the header size field and the dimensions, so that later header reads stay within 128
 * bytes known to be there. The pixel-format flags then choose the path: a four-character code
 * leads to DecodeBlocks, which hands the data to squish, and colour masks lead to DecodeMasked,
 * which unpacks pixel by pixel through Channel. Both compare the bytes they need with the bytes
 * present before they allocate the image.
 */
#include "core/images/DdsDecoder.h"

#include <squish.h>

#include <bit>
#include <string>

namespace zrk {
namespace {

// Layout of the 4-byte magic and the 124-byte header that follows it.
constexpr size_t HEADER_END = 128;
constexpr size_t OFF_HEADER_SIZE = 4;
constexpr size_t OFF_HEIGHT = 12;
constexpr size_t OFF_WIDTH = 16;
constexpr size_t OFF_PF_FLAGS = 80;
constexpr size_t OFF_FOURCC = 84;
constexpr size_t OFF_BIT_COUNT = 88;
constexpr size_t OFF_MASKS = 92;  // red, green, blue, alpha

constexpr uint32_t PF_ALPHAPIXELS = 0x1;
constexpr uint32_t PF_ALPHA = 0x2;
constexpr uint32_t PF_FOURCC = 0x4;
constexpr uint32_t PF_RGB = 0x40;
constexpr uint32_t PF_LUMINANCE = 0x20000;

uint32_t U32(const uint8_t* p) { return static_cast<uint32_t>(ReadLE32(p)); }

// The first character lands in the lowest byte, the order in which U32 reads the field, so "DXT1"
// becomes 0x31545844.
constexpr uint32_t FourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Bytes outside printable ASCII become '?', since the code comes from the file and ends up in an
// error message.
std::string FourCcText(uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = char(code >> (8 * i));
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

Error Truncated(uint64_t need, size_t have) {
  return Error{"DDS file is truncated: the top image needs " + std::to_string(need) +
                   " bytes of pixel data, the file has " + std::to_string(have),
               ErrorKind::Malformed};
}

Result<RgbaImage> DecodeBlocks(ByteView data, int width, int height, int flags) {
  // A partly covered 4 x 4 block is stored whole, hence the rounding up: 5 x 3 pixels take 2 * 1
  // blocks, 16 bytes as DXT1 and 32 bytes otherwise.
  const uint64_t blocks = uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4);
  const uint64_t need = blocks * ((flags & squish::kDxt1) ? 8 : 16);
  // squish is given no length, so this check is what keeps it inside the data. Extra bytes, such
  // as smaller mip levels, are ignored.
  if (need > data.size()) return Truncated(need, data.size());
  RgbaImage image{width, height, Bytes(size_t(width) * size_t(height) * 4)};
  squish::DecompressImage(image.pixels.data(), width, height, data.data(), flags);
  return image;
}

// One colour channel given by a bit mask: where it sits and how to widen it to 8 bits.
class Channel {
 public:
  // Mask 0x07E0 gives shift 5 and maximum 63. An empty mask is handled apart because
  // countr_zero(0) is 32, and shifting a 32-bit value that far is undefined.
  explicit Channel(uint32_t mask)
      : mask_(mask),
        shift_(mask ? std::countr_zero(mask) : 0),
        max_(mask ? (mask >> std::countr_zero(mask)) : 0) {}
  bool present() const { return mask_ != 0; }
  uint8_t Extract(uint32_t pixel) const {
    if (max_ == 0) return 0;
    const uint64_t v = (pixel & mask_) >> shift_;
    // Scales 0..max_ to 0..255, rounding to nearest: 16 in a 5-bit channel gives (16 * 255 + 15) /
    // 31 = 132, and 31 gives 255. The sum needs 64 bits because a mask may span all 32 bits of a
    // pixel.
    return uint8_t((v * 255 + max_ / 2) / max_);
  }

 private:
  uint32_t mask_;
  int shift_;
  uint64_t max_;
};

Result<RgbaImage> DecodeMasked(ByteView data, int width, int height, const uint8_t* header) {
  const uint32_t pfFlags = U32(header + OFF_PF_FLAGS);
  const uint32_t bits = U32(header + OFF_BIT_COUNT);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return Error{"DDS pixel size of " + std::to_string(bits) + " bits is not supported",
                 ErrorKind::Malformed};
  }
  const Channel r(U32(header + OFF_MASKS));
  const Channel g(U32(header + OFF_MASKS + 4));
  const Channel b(U32(header + OFF_MASKS + 8));
  const bool hasAlpha = (pfFlags & (PF_ALPHAPIXELS | PF_ALPHA)) != 0;
  // Without an alpha flag the mask field is ignored, so X8R8G8B8 pixels come out opaque.
  const Channel a(hasAlpha ? U32(header + OFF_MASKS + 12) : 0);
  const bool luminance = (pfFlags & PF_LUMINANCE) != 0;
  const bool alphaOnly = (pfFlags & (PF_RGB | PF_LUMINANCE)) == 0;
  // Only red must be present: luminance is read through the red mask, and an empty green or blue
  // mask simply yields 0.
  if (!alphaOnly && !r.present()) return Error{"DDS colour masks are empty", ErrorKind::Malformed};

  const size_t pixelBytes = bits / 8;
  const size_t pitch = size_t(width) * pixelBytes;  // uncompressed rows carry no padding
  const uint64_t need = uint64_t(pitch) * uint64_t(height);
  if (need > data.size()) return Truncated(need, data.size());

  RgbaImage image{width, height, Bytes(size_t(width) * size_t(height) * 4)};
  uint8_t* out = image.pixels.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = data.data() + size_t(y) * pitch;
    for (int x = 0; x < width; ++x, in += pixelBytes, out += 4) {
      uint32_t px = 0;
      // Assembles the pixel byte by byte, lowest first, so a 24-bit pixel at the very end of the
      // data is read without touching a fourth byte.
      for (size_t i = 0; i < pixelBytes; ++i) px |= uint32_t(in[i]) << (8 * i);
      if (alphaOnly) {
        out[0] = out[1] = out[2] = 0;
      } else if (luminance) {
        out[0] = out[1] = out[2] = r.Extract(px);
      } else {
        out[0] = r.Extract(px);
        out[1] = g.Extract(px);
        out[2] = b.Extract(px);
      }
      out[3] = a.present() ? a.Extract(px) : 255;
    }
  }
  return image;
}

}  // namespace

Result<RgbaImage> DecodeDds(ByteView file) {
  if (file.size() < 4 || AsText(file.first(4)) != "DDS ") {
    return Error{"not a DDS file: it does not begin with \"DDS \"", ErrorKind::Malformed};
  }
  if (file.size() < HEADER_END) {
    return Error{"DDS file is truncated: its header needs 128 bytes, the file has " +
                     std::to_string(file.size()),
                 ErrorKind::Malformed};
  }
  const uint8_t* h = file.data();
  if (U32(h + OFF_HEADER_SIZE) != 124) {
    return Error{
        "DDS header size is " + std::to_string(U32(h + OFF_HEADER_SIZE)) + " instead of 124",
        ErrorKind::Malformed};
  }
  const uint32_t width = U32(h + OFF_WIDTH);
  const uint32_t height = U32(h + OFF_HEIGHT);
  if (width == 0 || height == 0)
    return Error{"DDS image has no pixels (width or height 0)", ErrorKind::Malformed};
  // Compared as unsigned, before the casts to int below, so a width such as 0xFFFFFFFF is rejected
  // here instead of turning negative.
  if (width > uint32_t(MAX_IMAGE_SIDE) || height > uint32_t(MAX_IMAGE_SIDE) ||
      int64_t(width) * int64_t(height) > MAX_IMAGE_PIXELS) {
    return Error{"DDS image of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is too large to preview",
                 ErrorKind::Malformed};
  }
  const uint32_t pfFlags = U32(h + OFF_PF_FLAGS);
  const ByteView data = file.subspan(HEADER_END);

  // The four-character code takes precedence: when its flag is set, the masks are not consulted,
  // even if an RGB flag is set too.
  if (pfFlags & PF_FOURCC) {
    const uint32_t code = U32(h + OFF_FOURCC);
    // DXT2 and DXT4 differ from DXT3 and DXT5 only in having colours premultiplied by alpha,
    // which matters for blending, not for decoding the blocks.
    if (code == FourCc("DXT1")) return DecodeBlocks(data, int(width), int(height), squish::kDxt1);
    if (code == FourCc("DXT2") || code == FourCc("DXT3")) {
      return DecodeBlocks(data, int(width), int(height), squish::kDxt3);
    }
    if (code == FourCc("DXT4") || code == FourCc("DXT5")) {
      return DecodeBlocks(data, int(width), int(height), squish::kDxt5);
    }
    return Error{"DDS compression \"" + FourCcText(code) + "\" is not supported",
                 ErrorKind::Malformed};
  }
  if (pfFlags & (PF_RGB | PF_LUMINANCE | PF_ALPHA)) {
    return DecodeMasked(data, int(width), int(height), h);
  }
  return Error{"DDS pixel format is neither compressed nor described by colour masks",
               ErrorKind::Malformed};
}

}  // namespace zrk
