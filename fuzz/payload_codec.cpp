// Fuzzes the payload codec: unpacking any container, and packing any content, which must
// unpack to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/pack/PayloadCodec.h"

using namespace zrk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  (void)UnpackPayload(input);
  if (size >= 4) {
    Bytes out;
    const auto n = UnpackStoredBodyInto(input.subspan(4), ReadLE32(data), out);
    if (n && *n > out.size()) __builtin_trap();
  }
  const auto body = MakeStoredBody(input);
  if (!body) __builtin_trap();
  const Bytes back = UnpackStoredBody(body->stored, body->unpackedSize);
  if (size != 0 && (back.size() != size || !std::equal(back.begin(), back.end(), data)))
    __builtin_trap();
  return 0;
}
