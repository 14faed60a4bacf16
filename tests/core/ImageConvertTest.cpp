// Pictures written as PNG: the decoders' pixels survive the trip, alpha included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/export/ExportEngine.h"
#include "core/images/BmpJpgDecoder.h"
#include "core/images/DdsDecoder.h"
#include "core/images/ImageConvert.h"
#include "core/images/TgaDecoder.h"
#include "support/DdsSamples.h"
#include "support/Fixtures.h"
#include "support/ImageSamples.h"

// The test's own readers and writers: PNG to read the result back, JPEG to make a sample.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::MakeSourceImage;

// The picture a PNG file holds, as RGBA; a failure when it is not a PNG.
RgbaImage ReadPng(ByteView png) {
  // A non-fatal check, so the loader below still runs and can add its own reason. The size test
  // comes first because first(8) needs at least eight bytes.
  EXPECT_TRUE(png.size() > 8 && AsText(png.first(8)) == "\x89PNG\r\n\x1a\n");
  int w = 0, h = 0, n = 0;
  // The last argument asks for four channels whatever the file holds, so the size computed below
  // is right for an RGB file too; n only receives the file's own channel count. The deleter frees
  // stb's buffer on every return.
  std::unique_ptr<stbi_uc, void (*)(void*)> px(
      stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4), stbi_image_free);
  if (!px) {
    ADD_FAILURE() << "not a readable PNG: " << stbi_failure_reason();
    return {};
  }
  return RgbaImage{w, h, Bytes(px.get(), px.get() + size_t(w) * size_t(h) * 4)};
}

// An uncompressed 32-bit TGA, rows stored top first.
Bytes TgaFile(const RgbaImage& img) {
  // The zeros left in the 18-byte header mean no ID text and no colour map, so the pixels follow
  // the header directly.
  Bytes f(18, 0);
  // Type 2 is uncompressed true colour.
  f[2] = 2;
  f[12] = uint8_t(img.width), f[13] = uint8_t(img.width >> 8);
  f[14] = uint8_t(img.height), f[15] = uint8_t(img.height >> 8);
  f[16] = 32;
  f[17] = 0x28;  // 8 alpha bits, top-left origin
  // TGA keeps a pixel as blue, green, red, alpha, so red and blue change places.
  for (size_t i = 0; i < img.pixels.size(); i += 4)
    f.insert(f.end(), {img.pixels[i + 2], img.pixels[i + 1], img.pixels[i], img.pixels[i + 3]});
  return f;
}

// A 24-bit Windows bitmap, rows stored bottom first and padded to four bytes.
Bytes BmpFile(const RgbaImage& img) {
  // Rounds a row up to a multiple of four: 3 pixels take 9 bytes and become 12, while 20 pixels
  // take 60 and need no padding.
  const int stride = (img.width * 3 + 3) & ~3;
  // 14 bytes of file header and 40 of info header, so the pixels start at 54.
  Bytes f(54, 0);
  f[0] = 'B', f[1] = 'M';
  WriteLE32(&f[2], 54 + stride * img.height);
  WriteLE32(&f[10], 54);
  WriteLE32(&f[14], 40);
  WriteLE32(&f[18], img.width);
  WriteLE32(&f[22], img.height);
  f[26] = 1, f[28] = 24;
  // A positive height in the header means the bottom row is stored first, hence the walk from the
  // last row up.
  for (int y = img.height - 1; y >= 0; --y) {
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
      f.insert(f.end(), {p[2], p[1], p[0]});
    }
    f.resize(f.size() + size_t(stride - img.width * 3), 0);
  }
  return f;
}

// Quality 100 keeps the loss small enough for the tolerance Samples() gives the JPEG. The writer
// drops alpha, so an opaque picture is the one to pass.
Bytes JpgFile(const RgbaImage& img) {
  Bytes out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        // The writer hands over its output in pieces, so each call appends to what is already
        // there.
        auto* o = static_cast<Bytes*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, img.width, img.height, 4, img.pixels.data(), 100);
  return out;
}

// One picture in three states, so that a wrong decoder and a wrong PNG conversion show up as
// separate failures.
struct Sample {
  const char* name;
  Bytes file;
  RgbaImage decoded;  // what the library's decoder makes of the file
  RgbaImage source;   // what the file was made from
  int tolerance;      // how far the decoded picture may be from the source
};

// The order is part of the contract: one test pairs the samples with a list of names by position,
// and another picks DXT5 as [2] and TGA as [4]. Decoder results are dereferenced without a check,
// so each file built here must be one its decoder accepts.
std::vector<Sample> Samples() {
  const RgbaImage src = MakeSourceImage(20, 12);
  const RgbaImage opaque = MakeSourceImage(20, 12, true);
  // Masks in the order red, green, blue, alpha. The four-character code stays blank because the
  // pixels are not compressed.
  const test::PixelFormat argb{
      test::PF_RGB | test::PF_ALPHAPIXELS, "\0\0\0\0", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  std::vector<Sample> s;
  for (auto [fourCc, flags] : {std::pair{"DXT1", squish::kDxt1}, std::pair{"DXT3", squish::kDxt3},
                               std::pair{"DXT5", squish::kDxt5}}) {
    // DXT1 has at most one bit of alpha, so it is made from the opaque picture; the other two can
    // carry the source's alpha.
    const RgbaImage& from = flags == squish::kDxt1 ? opaque : src;
    Bytes f = test::DdsFile(20, 12, test::Compressed(fourCc), test::CompressBlocks(from, flags));
    // Block compression loses detail, hence 24 levels of slack; the uncompressed samples below
    // must match with 0.
    s.push_back({fourCc, f, *DecodeDds(f), from, 24});
  }
  Bytes dds = test::DdsFile(20, 12, argb, test::PackMasked(src, argb));
  s.push_back({"A8R8G8B8", dds, *DecodeDds(dds), src, 0});
  Bytes tga = TgaFile(src);
  s.push_back({"TGA", tga, *DecodeTga(tga), src, 0});
  Bytes bmp = BmpFile(opaque);
  s.push_back({"BMP", bmp, *DecodeBmpOrJpg(bmp), opaque, 0});
  Bytes jpg = JpgFile(opaque);
  s.push_back({"JPG", jpg, *DecodeBmpOrJpg(jpg), opaque, 8});
  return s;
}

TEST(ImageConvert, PngHoldsTheDecodedPixelsWithTheirAlpha) {
  // One name for each of the seven samples, in the order of Samples(). The mixed case shows that
  // the extension is matched without regard to case.
  const char* names[] = {"a.dds", "a.DDS", "a.dds", "a.dds", "b.Tga", "c.bmp", "d.jpg"};
  int i = 0;
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    // The decoder read the sample right; the PNG then must hold exactly its pixels.
    test::ExpectImagesClose(s.decoded, s.source, s.tolerance, s.tolerance);
    auto png = ConvertImageToPng(names[i++], s.file);
    ASSERT_TRUE(png.ok()) << png.error();
    const RgbaImage back = ReadPng(*png);
    EXPECT_EQ(back.width, s.decoded.width);
    EXPECT_EQ(back.height, s.decoded.height);
    // Compared with the decoded pixels, not the source: PNG is lossless, so even a lossy sample
    // must come back exactly.
    EXPECT_TRUE(back.pixels == s.decoded.pixels);
  }
}

TEST(ImageConvert, WhichNamesConvertAndWhatFails) {
  for (const char* yes : {"a.dds", "..\\ui\\B.TGA", "c.Bmp", "d.jpg", "e.JPEG"})
    EXPECT_TRUE(IsPngConvertibleName(yes)) << yes;
  // Only a last extension with its dot counts: "dds" has no dot, "..\x.dds\file" has it on a
  // folder, and "c.bmp.bak" ends in another one.
  for (const char* no : {"a.png", "b.txt", "dds", "..\\x.dds\\file", "c.bmp.bak", ""})
    EXPECT_FALSE(IsPngConvertibleName(no)) << no;

  const Bytes dds = test::DdsFile(8, 8, test::Compressed("DXT5"),
                                  test::CompressBlocks(MakeSourceImage(8, 8), squish::kDxt5));
  // An 8x8 DXT5 picture is four blocks of 16 bytes, so the header stays whole and 54 of the 64
  // pixel bytes remain.
  const Bytes truncated(dds.begin(), dds.end() - 10);
  const Bytes junk = test::ToBytes("this is no picture at all");
  for (auto [name, bytes] : {std::pair{"a.dds", truncated}, std::pair{"b.jpg", junk},
                             std::pair{"c.bmp", Bytes{}}, std::pair{"d.tga", junk}}) {
    auto png = ConvertImageToPng(name, bytes);
    EXPECT_FALSE(png.ok()) << name;
    EXPECT_EQ(png.kind(), ErrorKind::Malformed) << name;
  }
}

// A JPEG whose Huffman table declares more than 256 codes made the JPEG reader write past
// the table (found by fuzzing); it is refused as damaged, whatever its other bytes say.
TEST(ImageConvert, AJpegWithAnOverlongHuffmanTableIsRefused) {
  const Bytes found = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0xb9, 0x1a, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x85, 0x85, 0x85, 0xff, 0x49, 0x01, 0x46,
                       0x4a, 0x01, 0x46, 0x01, 0x0b, 0xff, 0xff, 0xff, 0xc4, 0x21, 0x00,
                       0x00, 0x85, 0x01, 0x0b, 0x00, 0x00, 0x85, 0x85};
  // The same table inside an otherwise plain header: 16 counts of 17 codes each.
  Bytes plain = {0xff, 0xd8, 0xff, 0xc4, 0x01, 0x13, 0x00};
  // 16 times 17 is 272 codes, more than the 256 a table can hold; as many symbol bytes follow.
  plain.insert(plain.end(), 16, 17);
  plain.resize(plain.size() + 272, 0x00);
  plain.insert(plain.end(), {0xff, 0xd9});
  // Fill bytes before the start-of-image marker, which the reader skips (found by fuzzing).
  Bytes filled = plain;
  // One extra byte moves the start-of-image marker from offset 0 to 1, so a check that expects it
  // at the very start would miss this table.
  filled.insert(filled.begin(), 0xff);
  const Bytes foundFilled = {0xff, 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0xb9, 0x1a, 0x00, 0x00,
                             0x00, 0x4a, 0x00, 0x46, 0x01, 0x01, 0x46, 0x21, 0xff, 0xff, 0xff,
                             0xc4, 0x1a, 0x00, 0x00, 0x32, 0x00, 0xd8, 0xff, 0xe0, 0x00, 0x10,
                             0xb9, 0x1a, 0x00, 0x00, 0x00, 0x4a, 0x00, 0x46, 0x01, 0x01, 0x46,
                             0x21, 0xff, 0xff, 0xff, 0xc4, 0x1a, 0x00, 0x00, 0x32, 0x00};
  for (const Bytes& jpg : {found, plain, filled, foundFilled}) {
    const auto image = DecodeBmpOrJpg(jpg);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.kind(), ErrorKind::Malformed);
    // Other damage is Malformed too, so the message is what proves that the table itself was the
    // reason.
    EXPECT_NE(image.error().find("Huffman"), std::string::npos) << image.error();
  }
  // A real picture's tables pass.
  EXPECT_TRUE(DecodeBmpOrJpg(JpgFile(MakeSourceImage(16, 16, true))).ok());
}

// One entry that cannot be converted must not stop the export: it is reported as a problem while
// the others are written.
TEST(ImageConvert, ExportWritesPicturesAsPngAndOtherEntriesAsTheyAre) {
  test::TempDir dir;
  const std::vector<Sample> samples = Samples();
  const Sample& dxt5 = samples[2];
  const Sample& tga = samples[4];
  test::WritePackFile(dir / "Data.zrk", {{"..\\ui\\a.dds", dxt5.file},
                                         {"..\\ui\\b.TGA", tga.file},
                                         {"..\\ui\\c.txt", test::ToBytes("text")},
                                         {"..\\ui\\d.png", test::ToBytes("kept as it is")},
                                         {"..\\ui\\bad.jpg", test::ToBytes("not a jpeg")}});
  auto pack = Pack::Open((dir / "Data.zrk").string(), OpenMode::ReadOnly);
  ASSERT_TRUE(pack.ok()) << pack.error();
  ExportRequest r;
  // The request holds a plain pointer; pack keeps ownership and must outlive the export.
  r.pack = pack->get();
  r.outputDir = dir / "out";
  r.layout = ExportLayout::Tree;
  r.imagesAsPng = true;
  auto result = ExportEntries(r);
  ASSERT_TRUE(result.ok()) << result.error();
  // Indices count from 1, in the order the entries were packed, so bad.jpg is entry 5.
  EXPECT_EQ(result->written, (std::vector<size_t>{1, 2, 3, 4}));
  ASSERT_EQ(result->problems.size(), 1u);
  EXPECT_EQ(result->problems[0].index, 5u);
  EXPECT_EQ(result->problems[0].kind, ErrorKind::Malformed);
  // The damaged picture gets no empty file in its place, which the directory listing below
  // confirms.
  EXPECT_FALSE(result->problems[0].writtenEmpty);

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir / "out" / "ui"))
    files.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a.png", "b.png", "c.txt", "d.png"}));
  EXPECT_TRUE(ReadPng(test::ReadFile(dir / "out/ui/a.png")).pixels == dxt5.decoded.pixels);
  EXPECT_TRUE(ReadPng(test::ReadFile(dir / "out/ui/b.png")).pixels == tga.decoded.pixels);
  EXPECT_EQ(test::ReadFile(dir / "out/ui/c.txt"), test::ToBytes("text"));
  // The content is not a real PNG, so getting it back unchanged shows that the entry was copied
  // without being decoded.
  EXPECT_EQ(test::ReadFile(dir / "out/ui/d.png"), test::ToBytes("kept as it is"));
}

}  // namespace
}  // namespace zrk
