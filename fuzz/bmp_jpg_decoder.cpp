// libFuzzer target: the BMP and JPEG decoder, and the PNG writer behind it, must turn any
// bytes into a PNG or an error, reading only inside the buffer.
// Seeds: fuzz/corpus/bmp_jpg_decoder.
#include <cstdlib>

#include "core/images/BmpJpgDecoder.h"
#include "core/images/PngWriter.h"

// A few bytes can declare a picture of tens of millions of pixels, which is legal and only
// slow; the limit keeps each run short so that the fuzzer looks at many inputs.
constexpr int64_t FUZZ_MAX_PIXELS = int64_t(1) << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = zrk::DecodeBmpOrJpg(zrk::ByteView(data, size), FUZZ_MAX_PIXELS);
  if (!image.ok()) return 0;
  if (image->pixels.size() != size_t(image->width) * size_t(image->height) * 4) std::abort();
  if (!zrk::EncodePng(*image).ok()) std::abort();
  return 0;
}
