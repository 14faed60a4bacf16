/*
 * Checks DecodeDds with pictures stored through channel masks, pictures stored as compressed 4 × 4
 * blocks, and files it must refuse. A generated picture is packed or compressed, wrapped by
 * DdsFile and decoded, then compared within a tolerance that suits the format. Masked formats are
 * compared with Quantized, which lowers the source to the bits its masks keep; blocks are compared
 * with the source or with a direct squish decode. Two tables feed the parameterised suites, so a
 * new row runs through each test of its suite.
 */
#include <gtest/gtest.h>
#include <squish.h>

#include <bit>
#include <cstring>
#include <functional>

#include "core/images/DdsDecoder.h"
#include "support/DdsSamples.h"
#include "support/Fixtures.h"
#include "support/ImageSamples.h"
#include "support/Needs.h"

namespace zrk {
namespace {

using test::ExpectImagesClose;
using test::MakeSourceImage;

using test::CompressBlocks;
using test::Compressed;
using test::DdsFile;
using test::PackMasked;
using test::PF_ALPHAPIXELS;
using test::PF_FOURCC;
using test::PF_RGB;
using test::PixelFormat;

// Keeps the top `bits` bits of v and repeats them until at least 8 are filled, then drops the
// surplus low bits. With v = 200 and 3 bits, q is 110, three copies make 110110110, and dropping
// one bit gives 219. Full scale stays 255 and zero stays 0. `bits` must be 1 to 8: with 0 the loop
// would never end.
uint8_t Widen(uint8_t v, int bits) {
  const uint32_t q = v >> (8 - bits);
  uint32_t wide = 0;
  int have = 0;
  for (; have < 8; have += bits) wide = wide << bits | q;
  return uint8_t(wide >> (have - 8));
}

// The picture an uncompressed file of this format should decode to.
RgbaImage Quantized(const RgbaImage& src, const PixelFormat& pf) {
  RgbaImage out = src;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    for (int c = 0; c < 4; ++c) {
      // Without the alpha flag the picture is opaque, whatever the alpha mask says. A channel with
      // no mask reads as 255 for alpha and 0 for a colour; taking this branch also keeps a bit
      // count of 0 away from Widen.
      const bool alphaIgnored = c == 3 && !(pf.flags & PF_ALPHAPIXELS);
      if (alphaIgnored || !pf.masks[c]) {
        out.pixels[i + c] = c == 3 ? 255 : 0;
      } else {
        // Only the number of bits in the mask matters here, not their place. Five bits holding 3
        // widen to 24 this way, while 3 * 255 / 31 rounds to 25; the comparison therefore allows
        // one step.
        out.pixels[i + c] = Widen(src.pixels[i + c], std::popcount(pf.masks[c]));
      }
    }
  }
  return out;
}

struct MaskedCase {
  const char* name;
  PixelFormat pf;
};

const MaskedCase MASKED_CASES[] = {
    {"A8R8G8B8", {PF_RGB | PF_ALPHAPIXELS, "\0\0\0\0", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
    // The X byte is written as 0: a reader that took it for alpha would make the image vanish.
    {"X8R8G8B8", {PF_RGB, "\0\0\0\0", 32, {0xFF0000, 0xFF00, 0xFF, 0}}},
    {"A8B8G8R8", {PF_RGB | PF_ALPHAPIXELS, "\0\0\0\0", 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}},
    {"R8G8B8", {PF_RGB, "\0\0\0\0", 24, {0xFF0000, 0xFF00, 0xFF, 0}}},
    {"R5G6B5", {PF_RGB, "\0\0\0\0", 16, {0xF800, 0x07E0, 0x001F, 0}}},
    {"A1R5G5B5", {PF_RGB | PF_ALPHAPIXELS, "\0\0\0\0", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}}},
    {"X1R5G5B5", {PF_RGB, "\0\0\0\0", 16, {0x7C00, 0x03E0, 0x001F, 0}}},
    {"A4R4G4B4", {PF_RGB | PF_ALPHAPIXELS, "\0\0\0\0", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}}},
    {"R3G3B2", {PF_RGB, "\0\0\0\0", 8, {0xE0, 0x1C, 0x03, 0}}},
};

// GoogleTest finds this by argument lookup and prints the name for a failing parameter instead of
// its raw bytes, so it must stay in the namespace of the type.
void PrintTo(const MaskedCase& c, std::ostream* os) { *os << c.name; }

class DdsMasked : public ::testing::TestWithParam<MaskedCase> {};

TEST_P(DdsMasked, DecodesEveryPixelThroughItsMasks) {
  const PixelFormat& pf = GetParam().pf;
  for (auto [w, h] : {std::pair{13, 9}, {1, 1}, {3, 17}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const RgbaImage src = MakeSourceImage(w, h);
    const auto decoded = DecodeDds(DdsFile(w, h, pf, PackMasked(src, pf)));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // Widening by bit repetition and by rounded division differ by at most one step.
    ExpectImagesClose(*decoded, Quantized(src, pf), 1, 1);
  }
}

TEST_P(DdsMasked, RefusesEveryTruncation) {
  const PixelFormat& pf = GetParam().pf;
  const RgbaImage src = MakeSourceImage(5, 3);
  const Bytes file = DdsFile(5, 3, pf, PackMasked(src, pf));
  // Stops one byte short of the whole file, so even a picture that lacks only its last byte must
  // be refused.
  for (size_t len = 0; len < file.size(); ++len) {
    // A copy of exactly `len` bytes, so a sanitizer sees any read past it.
    const Bytes prefix(file.begin(), file.begin() + len);
    EXPECT_FALSE(DecodeDds(prefix).ok()) << "length " << len;
  }
}

// The name becomes the end of the test's name, as in
// Formats/DdsMasked.RefusesEveryTruncation/R5G6B5. GoogleTest needs these names to be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, DdsMasked, ::testing::ValuesIn(MASKED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// One compressed format: the code written in the header, and the squish flag that both encodes the
// sample and, in the large test, decodes the reference.
struct BlockCase {
  const char* fourCc;
  int squishFlags;
  bool opaque;  // DXT1 keeps only one bit of alpha
};

const BlockCase BLOCK_CASES[] = {
    {"DXT1", squish::kDxt1, true},
    {"DXT3", squish::kDxt3, false},
    {"DXT5", squish::kDxt5, false},
    // Premultiplied variants decode with the same blocks.
    {"DXT2", squish::kDxt3, false},
    {"DXT4", squish::kDxt5, false},
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.fourCc; }

class DdsBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DdsBlocks, DecodesTheTopLevelCloseToTheSource) {
  const BlockCase& c = GetParam();
  // Sizes that are not multiples of the 4 × 4 block, and one large enough to have many blocks
  // in a row so that a block placed in the wrong column shows.
  for (auto [w, h] : {std::pair{13, 9}, {1, 1}, {2, 7}, {64, 32}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const RgbaImage src = MakeSourceImage(w, h, c.opaque);
    Bytes data = CompressBlocks(src, c.squishFlags);
    // The smaller mip levels follow the top one; they must not shift or spoil it.
    data.insert(data.end(), data.size() / 2, 0xA5);
    const auto decoded = DecodeDds(DdsFile(w, h, Compressed(c.fourCc), data));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // Block compression loses detail, so colours may be off by 24. DXT3 blocks keep alpha in 16
    // levels 17 apart, so the nearest level is at most 8 away and 9 is enough; DXT5 interpolates
    // alpha between two end values per block and gets 12.
    ExpectImagesClose(*decoded, src, 24, c.squishFlags == squish::kDxt3 ? 9 : 12);
  }
}

TEST_P(DdsBlocks, LargeTexturesMatchOneWholeDecode) {
  // Over a million pixels, with heights that are not a multiple of 4: the top level must be
  // exactly what one decode of its blocks gives.
  const BlockCase& c = GetParam();
  for (auto [w, h] : {std::pair{1030, 1022}, {2048, 513}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // Sides round up to whole blocks: 1030 × 1022 takes 258 × 256 of them, the last column and row
    // only partly inside the picture. A block is 8 bytes for DXT1 and 16 for the others.
    Bytes blocks(size_t((w + 3) / 4) * size_t((h + 3) / 4) *
                 (c.squishFlags == squish::kDxt1 ? 8 : 16));
    uint32_t seed = 12345;
    // Any bytes form a decodable block, so noise will do. The seed is fixed so that a failure
    // repeats, and the unsigned product may wrap without harm.
    for (uint8_t& b : blocks) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    Bytes whole(size_t(w) * size_t(h) * 4);
    squish::DecompressImage(whole.data(), w, h, blocks.data(), c.squishFlags);
    const auto decoded = DecodeDds(DdsFile(w, h, Compressed(c.fourCc), blocks));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // No tolerance: both sides decode the same blocks, so no loss from encoding comes between
    // them.
    EXPECT_TRUE(decoded->pixels == whole);
  }
}

TEST_P(DdsBlocks, RefusesEveryTruncation) {
  const BlockCase& c = GetParam();
  const Bytes file =
      DdsFile(9, 5, Compressed(c.fourCc), CompressBlocks(MakeSourceImage(9, 5), c.squishFlags));
  // A 9 × 5 picture takes 3 × 2 blocks, so the prefixes also end inside the partly used blocks at
  // its edges.
  for (size_t len = 0; len < file.size(); ++len) {
    const Bytes prefix(file.begin(), file.begin() + len);
    EXPECT_FALSE(DecodeDds(prefix).ok()) << "length " << len;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DdsBlocks, ::testing::ValuesIn(BLOCK_CASES),
                         [](const auto& info) { return std::string(info.param.fourCc); });

TEST(DdsDecoder, RefusesMalformedHeadersWithAReason) {
  const Bytes good =
      DdsFile(8, 8, Compressed("DXT5"), CompressBlocks(MakeSourceImage(8, 8), squish::kDxt5));
  // The unspoilt file must decode, or the rows below could be refused for a reason they share.
  ASSERT_TRUE(DecodeDds(good).ok());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* message;
  };
  // Each row spoils its own copy of the good file, and the message shows which check refused it.
  // 8192 × 8192 must pass the size limit and fail only for want of data, while 16384 × 16384 has
  // sides that are allowed but too many pixels.
  const Case cases[] = {
      {"magic", [](Bytes& f) { f[3] = 'X'; }, "not a DDS file"},
      {"header size", [](Bytes& f) { WriteLE32(&f[4], 100); }, "header size"},
      {"width 0", [](Bytes& f) { WriteLE32(&f[16], 0); }, "no pixels"},
      {"height 0", [](Bytes& f) { WriteLE32(&f[12], 0); }, "no pixels"},
      {"negative width", [](Bytes& f) { WriteLE32(&f[16], -8); }, "too large"},
      {"side too long", [](Bytes& f) { WriteLE32(&f[16], 16385); }, "too large"},
      {"too many pixels", [](Bytes& f) { WriteLE32(&f[16], 16384), WriteLE32(&f[12], 16384); },
       "too large"},
      {"huge but plausible", [](Bytes& f) { WriteLE32(&f[16], 8192), WriteLE32(&f[12], 8192); },
       "truncated"},
      {"DX10 header", [](Bytes& f) { std::memcpy(&f[84], "DX10", 4); },
       "\"DX10\" is not supported"},
      {"unknown code", [](Bytes& f) { std::memcpy(&f[84], "AT\x01\x02", 4); }, "\"AT??\""},
      {"no format flags", [](Bytes& f) { WriteLE32(&f[80], 0); }, "neither compressed"},
      {"odd bit count",
       [](Bytes& f) { WriteLE32(&f[80], PF_RGB), WriteLE32(&f[88], 12), WriteLE32(&f[92], 0xF00); },
       "12 bits"},
      {"no colour mask", [](Bytes& f) { WriteLE32(&f[80], PF_RGB), WriteLE32(&f[88], 32); },
       "masks are empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = good;
    c.spoil(f);
    const auto decoded = DecodeDds(f);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.message), std::string::npos) << decoded.error();
  }
}

// Files written by another encoder, ImageMagick's, decode to the picture they were made from.
TEST(DdsDecoder, ReadsImageMagickFiles) {
  // An empty path means that the program was not found.
  if (!*test::ImageMagick()) ZRK_SKIP_WITHOUT("imagemagick", "ImageMagick is not installed");
  test::TempDir dir;
  struct Case {
    const char* compression;
    bool opaque;
    int colourTolerance;
    int alphaTolerance;
  };
  // Uncompressed rows keep 8 bits per channel and must come back exactly. An opaque source must
  // also keep its alpha exactly, even through dxt1.
  const Case cases[] = {
      {"dxt1", true, 24, 0},
      {"dxt5", false, 24, 12},
      {"none", false, 0, 0},  // 32-bit A8R8G8B8
      {"none", true, 0, 0},   // 24-bit R8G8B8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + (c.opaque ? " opaque" : " with alpha"));
    const RgbaImage src = MakeSourceImage(21, 11, c.opaque);
    test::WriteFile(dir / "src.pam", test::ToPam(src));
    const auto out = dir / "out.dds";
    const auto run = test::RunProgram({test::ImageMagick(), (dir / "src.pam").string(), "-define",
                                       std::string("dds:compression=") + c.compression, "-define",
                                       "dds:mipmaps=0", out.string()});
    // Rows write to the same out.dds, so a failed run must stop the test here: the file of the row
    // before could still be there to be read.
    ASSERT_EQ(run.code, 0) << run.err;
    const auto decoded = DecodeDds(test::ReadFile(out));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ExpectImagesClose(*decoded, src, c.colourTolerance, c.alphaTolerance);
  }
}

}  // namespace
}  // namespace zrk
