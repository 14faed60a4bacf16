#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/images/RgbaImage.h"

namespace zrk::test {

/// A smooth picture (as block compression expects) whose colours and alpha change in both
/// directions at different rates, so a pixel or block in the wrong place or a swapped channel
/// shows. Sides up to 64 stay within 0..255. With `opaque`, alpha is 255 throughout.
inline RgbaImage MakeSourceImage(int width, int height, bool opaque = false) {
  RgbaImage img{width, height, Bytes(size_t(width) * size_t(height) * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &img.pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(std::min(255, 20 + 3 * x + y));
      p[1] = uint8_t(std::min(255, 10 + x + 4 * y));
      p[2] = uint8_t(std::max(0, 230 - 2 * x - y));
      p[3] = opaque ? 255 : uint8_t(std::min(255, 60 + x + 3 * y));
    }
  }
  return img;
}

/// Checks that two pictures have the same size and that every channel of every pixel is within
/// `colourTolerance` (R, G, B) and `alphaTolerance` (A) of the other.
inline void ExpectImagesClose(const RgbaImage& actual, const RgbaImage& expected,
                              int colourTolerance, int alphaTolerance) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
  int reported = 0;
  for (size_t i = 0; i < actual.pixels.size() && reported < 5; ++i) {
    const int tolerance = (i % 4 == 3) ? alphaTolerance : colourTolerance;
    const int diff = std::abs(int(actual.pixels[i]) - int(expected.pixels[i]));
    if (diff > tolerance) {
      const size_t px = i / 4;
      ADD_FAILURE() << "pixel (" << px % actual.width << ", " << px / actual.width << ") channel "
                    << i % 4 << ": " << int(actual.pixels[i]) << " instead of "
                    << int(expected.pixels[i]) << " (tolerance " << tolerance << ")";
      ++reported;
    }
  }
}

/// ImageMagick's convert, when it is installed.
inline const char* ImageMagick() {
  static const char* path = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "";
  return path;
}

/// Writes a picture as a PAM file that ImageMagick reads losslessly.
inline Bytes ToPam(const RgbaImage& img) {
  const std::string head = "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " +
                           std::to_string(img.height) +
                           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), img.pixels.begin(), img.pixels.end());
  return out;
}

}  // namespace zrk::test
