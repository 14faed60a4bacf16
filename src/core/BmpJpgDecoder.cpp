/*
 * Turns BMP or JPEG bytes into RGBA pixels with stb_image, in two passes over the same memory: the
 * first reads just enough to check the dimensions, the second decodes, and the pixels are then
 * copied out of stb's own buffer.
 */
#include "core/BmpJpgDecoder.h"

#include <memory>
#include <string>

// A second private copy of stb_image, limited to BMP and JPEG, so that these entries reach
// only the readers they were named for (the TGA decoder keeps its own TGA-only copy).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 65535
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zrk {
namespace {

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// stb may have no reason to give, and a string must not be built from null.
Error CannotDecode(const char* reason) {
  return Error{std::string("image cannot be decoded: ") + (reason ? reason : "unknown"),
               ErrorKind::Malformed};
}

}  // namespace

Result<RgbaImage> DecodeBmpOrJpg(ByteView file, int64_t max_pixels) {
  // stb takes the length as an int, so a larger size would not survive the casts below.
  if (file.size() > size_t(INT32_MAX)) return Error{"image is too large", ErrorKind::Malformed};
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &channels))
    return CannotDecode(stbi_failure_reason());
  // Widened before multiplying: 65535 x 65535 is 4294836225, more than a 32-bit int holds.
  if (w <= 0 || h <= 0 || w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE ||
      int64_t(w) * h > MAX_IMAGE_PIXELS || int64_t(w) * h > max_pixels)
    return Error{"image is too large: " + std::to_string(w) + " x " + std::to_string(h),
                 ErrorKind::Malformed};
  // The final 4 asks for four channels whatever the file has; channels just receives the file's
  // own count.
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4));
  if (!pixels) return CannotDecode(stbi_failure_reason());
  return RgbaImage{w, h, Bytes(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4)};
}

}  // namespace zrk
