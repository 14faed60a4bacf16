/*
 * Checks the TGA decoder against files built in memory. BlockySource makes a picture, TgaFile
 * encodes it as one of the pixel kinds, and Stored works out what can come back, since some kinds
 * drop part of the source. The parameterised tests take each row of CASES through a round trip and
 * through every truncation. The others spoil single header fields, add a surplus packet, offer
 * foreign data and read files written by ImageMagick.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "core/images/TgaDecoder.h"
#include "support/Fixtures.h"
#include "support/ImageSamples.h"
#include "support/Needs.h"

namespace zrk {
namespace {

using test::ExpectImagesClose;
using test::MakeSourceImage;

// The order matters: TgaFile uses the value as an index into its tables of depths and image types.
enum class Kind { TrueColour32, TrueColour24, Grey8, ColourMapped, Rgb555 };

struct TgaCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Kind kind;
  bool rle;
  bool topDown;
  int tolerance;  // the 5-bit format loses the low bits
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const TgaCase& c, std::ostream* os) { *os << c.name; }

// The picture as the file stores it, which for grey and 5-bit pixels is not the source itself.
RgbaImage Stored(const RgbaImage& src, Kind kind) {
  RgbaImage out = src;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    uint8_t* p = &out.pixels[i];
    // Red stands for all three channels because PixelBytes writes only red for grey files.
    if (kind == Kind::Grey8) p[1] = p[2] = p[0];
    // Only the 32-bit kind stores alpha; the others come back opaque. The loss of the 5-bit kind
    // is not worked out here but left to the tolerance of its case.
    if (kind != Kind::TrueColour32) p[3] = 255;
  }
  return out;
}

// One stored pixel in the file's byte order.
Bytes PixelBytes(const uint8_t* p, Kind kind, const std::map<uint32_t, uint16_t>& palette) {
  switch (kind) {
    case Kind::TrueColour32:
      // TGA stores blue first.
      return {p[2], p[1], p[0], p[3]};
    case Kind::TrueColour24:
      return {p[2], p[1], p[0]};
    case Kind::Grey8:
      return {p[0]};
    case Kind::ColourMapped: {
      // Indexes take two bytes once the map has more than 256 colours.
      const uint16_t index = palette.at(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
      // Low byte first: index 300 is written as 2C 01.
      if (palette.size() > 256) return {uint8_t(index), uint8_t(index >> 8)};
      return {uint8_t(index)};
    }
    case Kind::Rgb555: {
      // Five bits each for red, green and blue below the top bit. For example (255, 128, 8) gives
      // 31, 16 and 1, packed to 0xFE01 and written as 01 FE. Dropping three bits loses at most 7
      // per channel, within the tolerance of 8.
      const uint16_t v = uint16_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3) | 0x8000);
      return {uint8_t(v), uint8_t(v >> 8)};
    }
  }
  return {};
}

// A TGA file of `src`, written the way the format allows: rows bottom-up unless `topDown`,
// run-length packets (which may run from one row into the next) when `rle`.
Bytes TgaFile(const RgbaImage& src, Kind kind, bool rle, bool topDown) {
  std::map<uint32_t, uint16_t> palette;
  Bytes paletteBytes;
  if (kind == Kind::ColourMapped) {
    // Colours are numbered in order of first appearance. Alpha is left out of the key, so pixels
    // that differ only in alpha share one index.
    for (size_t i = 0; i < src.pixels.size(); i += 4) {
      const uint8_t* p = &src.pixels[i];
      const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      if (palette.count(rgb)) continue;
      palette.emplace(rgb, uint16_t(palette.size()));
      paletteBytes.insert(paletteBytes.end(), {p[2], p[1], p[0]});
    }
  }
  const uint8_t bits[] = {32, 24, 8, 8, 16};
  const uint8_t types[] = {2, 2, 3, 1, 2};
  Bytes f(18, 0);
  f[0] = 3;  // an image ID, which the reader must skip
  f[1] = kind == Kind::ColourMapped ? 1 : 0;
  // Adding 8 turns a plain image type into its run-length form, such as 2 into 10.
  f[2] = uint8_t(types[int(kind)] + (rle ? 8 : 0));
  // The number of colours, low byte first; it stays 0 for the kinds without a map.
  f[5] = uint8_t(palette.size());
  f[6] = uint8_t(palette.size() >> 8);
  f[7] = kind == Kind::ColourMapped ? 24 : 0;
  f[12] = uint8_t(src.width), f[13] = uint8_t(src.width >> 8);
  f[14] = uint8_t(src.height), f[15] = uint8_t(src.height >> 8);
  // The index width must follow the same limit of 256 colours as PixelBytes, or header and pixels
  // would disagree.
  f[16] = (kind == Kind::ColourMapped && palette.size() > 256) ? 16 : bits[int(kind)];
  // Bit 0x20 marks the top row as first; the low bits give the number of alpha bits.
  f[17] = uint8_t((topDown ? 0x20 : 0) | (kind == Kind::TrueColour32 ? 8 : 0));
  // Three bytes, to match the length in f[0].
  f.insert(f.end(), {'I', 'D', '!'});
  f.insert(f.end(), paletteBytes.begin(), paletteBytes.end());

  // Pixels are first laid out in file order across all rows, which lets a packet cross from one
  // row into the next.
  std::vector<Bytes> pixels;
  for (int row = 0; row < src.height; ++row) {
    // With 11 rows stored bottom-up, file row 0 is picture row 10.
    const int y = topDown ? row : src.height - 1 - row;
    for (int x = 0; x < src.width; ++x) {
      pixels.push_back(PixelBytes(&src.pixels[(size_t(y) * src.width + x) * 4], kind, palette));
    }
  }
  for (size_t i = 0; i < pixels.size();) {
    if (!rle) {
      f.insert(f.end(), pixels[i].begin(), pixels[i].end());
      ++i;
      continue;
    }
    // A packet carries at most 128 pixels, as its low seven bits hold the length less one. A run
    // of 300 equal pixels becomes 128, 128 and 44, with the headers FF, FF and AB.
    size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1) {
      f.push_back(uint8_t(0x80 | (run - 1)));
      f.insert(f.end(), pixels[i].begin(), pixels[i].end());
    } else {
      // Raw packets grow until two neighbours are equal, and the first of those is already inside.
      // So A B B B becomes a raw packet of A B and then a run of two B.
      while (i + run < pixels.size() && run < 128 && pixels[i + run] != pixels[i + run - 1]) {
        ++run;
      }
      f.push_back(uint8_t(run - 1));
      for (size_t k = 0; k < run; ++k)
        f.insert(f.end(), pixels[i + k].begin(), pixels[i + k].end());
    }
    i += run;
  }
  return f;
}

// The source with flat stretches, so that run-length files hold both kinds of packet, and with
// few enough colours for a colour map.
RgbaImage BlockySource(int width, int height) {
  RgbaImage src = MakeSourceImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Column 9 takes its pixel from column 7. Working in place is fine, because columns that are
      // multiples of 7 keep their own pixel.
      const int from = (x < width / 2) ? x - x % 7 : x;  // runs on the left, detail on the right
      std::memcpy(&src.pixels[(size_t(y) * width + x) * 4],
                  &src.pixels[(size_t(y) * width + from) * 4], 4);
    }
  }
  return src;
}

// Row order and packing are spread over the kinds, not crossed in full. A new kind needs a row
// here and an entry in both tables of TgaFile.
const TgaCase CASES[] = {
    {"Plain32BottomUp", Kind::TrueColour32, false, false, 0},
    {"Plain32TopDown", Kind::TrueColour32, false, true, 0},
    {"Plain24", Kind::TrueColour24, false, false, 0},
    {"Rle32", Kind::TrueColour32, true, false, 0},
    {"Rle24TopDown", Kind::TrueColour24, true, true, 0},
    {"Grey8", Kind::Grey8, false, false, 0},
    {"RleGrey8", Kind::Grey8, true, true, 0},
    {"ColourMapped", Kind::ColourMapped, false, false, 0},
    {"RleColourMapped", Kind::ColourMapped, true, false, 0},
    {"Rgb555", Kind::Rgb555, false, true, 8},
};

class Tga : public ::testing::TestWithParam<TgaCase> {};

TEST_P(Tga, DecodesToTheSourcePixels) {
  const TgaCase& c = GetParam();
  // 300 pixels wide: longer than one run-length packet can carry.
  for (auto [w, h] : {std::pair{29, 11}, {1, 1}, {300, 2}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const RgbaImage src = BlockySource(w, h);
    // Decoding must give back top-down RGBA whatever the row order in the file.
    const auto decoded = DecodeTga(TgaFile(src, c.kind, c.rle, c.topDown));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ExpectImagesClose(*decoded, Stored(src, c.kind), c.tolerance, 0);
  }
}

TEST_P(Tga, RefusesEveryTruncation) {
  const TgaCase& c = GetParam();
  const Bytes file = TgaFile(BlockySource(17, 3), c.kind, c.rle, c.topDown);
  // Stops one byte short of the whole file. TgaFile writes nothing after the last pixel, so even a
  // single missing byte leaves the picture incomplete. The picture is small because each length is
  // decoded anew.
  for (size_t len = 0; len < file.size(); ++len) {
    const Bytes prefix(file.begin(), file.begin() + len);
    EXPECT_FALSE(DecodeTga(prefix).ok()) << "length " << len;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Tga, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TgaDecoder, ARunMayEndBeyondTheLastPixel) {
  const RgbaImage src = MakeSourceImage(4, 1, true);
  // The four pixels are complete at this point, so the packet added below lies wholly beyond them
  // and must neither fail the file nor change a pixel.
  Bytes f = TgaFile(src, Kind::TrueColour24, true, true);
  f.push_back(0x85);  // a run of six more pixels that the image has no room for
  f.insert(f.end(), {1, 2, 3});
  const auto decoded = DecodeTga(f);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  ExpectImagesClose(*decoded, src, 0, 0);
}

TEST(TgaDecoder, RefusesMalformedHeadersWithAReason) {
  const Bytes good = TgaFile(MakeSourceImage(8, 8), Kind::TrueColour32, true, false);
  // Shows that the unspoiled file decodes, so each refusal below comes from the field that was
  // changed.
  ASSERT_TRUE(DecodeTga(good).ok());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* message;
  };
  // Setting both high bytes to 0x10 makes the picture 4104 by 4104, which passes the size limit
  // and fails only for want of data, whereas 65535 by 65535 is refused for its size.
  const Case cases[] = {
      {"width 0", [](Bytes& f) { f[12] = f[13] = 0; }, "no pixels"},
      {"height 0", [](Bytes& f) { f[14] = f[15] = 0; }, "no pixels"},
      {"image type 0", [](Bytes& f) { f[2] = 0; }, "image type 0"},
      {"image type 4", [](Bytes& f) { f[2] = 4; }, "image type 4"},
      {"colour-map type 2", [](Bytes& f) { f[1] = 2; }, "colour-map type 2"},
      {"map without its type", [](Bytes& f) { f[2] = 9; }, "image type 9"},
      {"pixel depth", [](Bytes& f) { f[16] = 12; }, "12 bits"},
      {"largest header, tiny body", [](Bytes& f) { f[12] = f[13] = f[14] = f[15] = 0xFF; },
       "too large"},
      {"large header, small body", [](Bytes& f) { f[13] = f[15] = 0x10; }, "truncated"},
      {"id past the end", [](Bytes& f) { f.resize(20), f[0] = 200; }, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy each time keeps the changes of one case out of the next.
    Bytes f = good;
    c.spoil(f);
    const auto decoded = DecodeTga(f);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.message), std::string::npos) << decoded.error();
  }
}

TEST(TgaDecoder, RefusesOtherFormats) {
  // TGA has no signature at its start, so refusal rests on the header fields: here the colour-map
  // type would be 'P', or 80.
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                     'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 6, 0,  0,   0};
  EXPECT_FALSE(DecodeTga(png).ok());
  EXPECT_FALSE(DecodeTga({}).ok());
}

// Files written by ImageMagick, plain and run-length. ImageMagick 6 only writes a correct TGA
// with -orient TopLeft: without it the rows go out top-first under a bottom-up origin.
TEST(TgaDecoder, ReadsImageMagickFiles) {
  if (!*test::ImageMagick()) ZRK_SKIP_WITHOUT("imagemagick", "ImageMagick is not installed");
  test::TempDir dir;
  const RgbaImage src = BlockySource(23, 13);
  test::WriteFile(dir / "src.pam", test::ToPam(src));
  for (const char* compress : {"None", "RLE"}) {
    SCOPED_TRACE(compress);
    const auto out = dir / "out.tga";
    const auto run = test::RunProgram({test::ImageMagick(), (dir / "src.pam").string(), "-orient",
                                       "TopLeft", "-compress", compress, out.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const Bytes file = test::ReadFile(out);
    // Must come before file[2] is read.
    ASSERT_GE(file.size(), 18u);
    // Types from 8 up are run-length, so this proves that the tool used the compression asked for.
    EXPECT_EQ(file[2] >= 8, std::string(compress) == "RLE");
    const auto decoded = DecodeTga(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ExpectImagesClose(*decoded, src, 0, 0);
  }
}

}  // namespace
}  // namespace zrk
