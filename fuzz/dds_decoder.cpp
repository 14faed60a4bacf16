// libFuzzer target: DdsDecoder must turn any bytes into a picture or an error, reading only
// inside the buffer and allocating only what the file can describe.
// Seeds: fuzz/corpus/dds_decoder.
#include <cstdlib>

#include "core/images/DdsDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = zrk::DecodeDds(zrk::ByteView(data, size));
  if (image.ok() && image->pixels.size() != size_t(image->width) * size_t(image->height) * 4) {
    std::abort();
  }
  return 0;
}
