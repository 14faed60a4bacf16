/*
 * Compiles stb_image_write privately into this unit, without its file output, and uses it to build
 * a PNG in memory. EncodePng checks the picture, then the library hands its output to Append,
 * which gathers it in the result.
 */
#include "core/images/PngWriter.h"

#include <climits>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zrk {
namespace {

// `context` is the Bytes that EncodePng passes; adding at the end keeps what earlier calls
// delivered.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

Result<Bytes> EncodePng(const RgbaImage& image) {
  // The sign tests come first because a negative side cast to size_t would turn huge.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
    return Error{"the picture's size does not match its pixels"};
  // The writer works with int strides and filters a whole copy of the picture.
  if (int64_t(image.width) * 4 > INT_MAX / 2 ||
      int64_t(image.width) * image.height > MAX_IMAGE_PIXELS)
    return Error{"the picture is too large for a PNG file"};
  Bytes out;
  // Rows have no padding, so the stride is width * 4, which the limit above keeps within int.
  if (!stbi_write_png_to_func(Append, &out, image.width, image.height, 4, image.pixels.data(),
                              image.width * 4))
    return Error{"the PNG file could not be made"};
  return out;
}

}  // namespace zrk
