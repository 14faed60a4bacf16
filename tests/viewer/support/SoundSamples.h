#pragma once

#include <cmath>
#include <cstring>

#include "core/base/Bytes.h"

namespace zrkview::test {

/// A mono 16-bit PCM wav of a 440 Hz tone lasting `seconds`.
inline zrk::Bytes Wav(double seconds) {
  const int rate = 22050;
  const int samples = int(rate * seconds);
  zrk::Bytes f(44);
  std::memcpy(&f[0], "RIFF", 4);
  zrk::WriteLE32(&f[4], 36 + samples * 2);
  std::memcpy(&f[8], "WAVEfmt ", 8);
  zrk::WriteLE32(&f[16], 16);
  zrk::WriteLE32(&f[20], 1 | 1 << 16);  // PCM, one channel
  zrk::WriteLE32(&f[24], rate);
  zrk::WriteLE32(&f[28], rate * 2);
  zrk::WriteLE32(&f[32], 2 | 16 << 16);  // 2 bytes a frame, 16 bits
  std::memcpy(&f[36], "data", 4);
  zrk::WriteLE32(&f[40], samples * 2);
  for (int i = 0; i < samples; ++i) {
    const int16_t v = int16_t(8000 * std::sin(i * 2 * M_PI * 440 / rate));
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
  }
  return f;
}

}  // namespace zrkview::test
