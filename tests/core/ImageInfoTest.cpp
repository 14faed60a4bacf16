/*
 * Checks the one-line description DescribeImage gives of a picture from its leading bytes. The
 * test builds bare headers with no pixel data, sets just the fields that matter and compares the
 * text; unknown, empty or cut input must give an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/images/ImageInfo.h"

namespace zrk {
namespace {

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char(v >> (8 * k));
}

// fourCc must be exactly four characters: replace() would otherwise change the length and shift
// the fields behind it.
std::string DdsHeader(uint32_t mips, uint32_t pfFlags, const std::string& fourCc, uint32_t bits) {
  std::string h(128, '\0');
  h.replace(0, 4, "DDS ");
  Put32(h, 28, mips);
  Put32(h, 80, pfFlags);
  h.replace(84, 4, fourCc);
  Put32(h, 88, bits);
  return h;
}

TEST(ImageInfo, DescribesTheHeader) {
  std::string bmp(54, '\0');
  bmp.replace(0, 2, "BM");
  bmp[28] = 24;
  std::string tga(18, '\0');
  tga[2] = 10;  // true colour, run-length encoded
  tga[16] = 32;
  // 8 signature bytes and 18 zeros make 26, just enough to reach the colour type at offset 25.
  std::string png = "\x89PNG\r\n\x1a\n" + std::string(18, '\0');
  png[24] = 8;
  png[25] = 6;  // RGBA
  struct Case {
    std::string file;
    std::string text;
  };
  const Case cases[] = {
      {DdsHeader(10, 0x4, "DXT5", 0), "DDS DXT5, 10 mip-maps"},
      {DdsHeader(0, 0x4, "DXT1", 0), "DDS DXT1, 1 mip-map"},
      {DdsHeader(1, 0x40, std::string(4, '\0'), 32), "DDS uncompressed 32-bit, 1 mip-map"},
      {DdsHeader(3, 0x4, "DXT3", 0).substr(0, 100), ""},  // cut short
      {bmp, "BMP 24-bit"},
      {tga, "TGA 32-bit RLE"},
      {png, "PNG 32-bit"},
      {"\xFF\xD8\xFF\xE0", "JPEG"},
      {"plain text, not a picture", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeImage(AsBytes(c.file)), c.text) << c.text;
}

}  // namespace
}  // namespace zrk
