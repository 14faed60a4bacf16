// 导出为PNG from the window: pictures become PNG files with the preview's pixels.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>

#include "export/ExportFeature.h"
#include "preview/PreviewDecode.h"
#include "support/DdsSamples.h"
#include "support/ImageSamples.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

namespace fs = std::filesystem;

// A picture saved by Qt in `format`, with some alpha where the format holds it.
zrk::Bytes QtFile(const char* format) {
  // The factors keep each channel within a byte: at the last pixel (22, 16) red is 242, green 240,
  // blue 228 and alpha 145. Nothing wraps, and no two neighbouring pixels are alike.
  QImage image(23, 17, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgba(x * 11, y * 15, (x + y) * 6, 255 - x * 5));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer writes into `bytes`, which is declared first and so outlives it.
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return zrk::Bytes(bytes.begin(), bytes.end());
}

TEST(PngExport, PicturesHoldThePreviewsPixelsAndOtherEntriesAreWrittenAsTheyAre) {
  ViewerHarness h;
  // Both sides are multiples of four, so the DXT5 version consists of whole 4 × 4 blocks, 5 × 3 of
  // them.
  const zrk::RgbaImage src = zrk::test::MakeSourceImage(20, 12);
  // 32 bits per pixel with alpha in the top byte, then red, green and blue. PackMasked and DdsFile
  // get the same description, so the pixels and the header agree.
  const zrk::test::PixelFormat argb{zrk::test::PF_RGB | zrk::test::PF_ALPHAPIXELS,
                                    "\0\0\0\0",
                                    32,
                                    {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  // The order matters: the four pictures come first so that index i below matches pngs[i], and the
  // text entry comes last as the one that is copied unchanged.
  const std::vector<std::pair<std::string, zrk::Bytes>> entries = {
      {"..\\ui\\a.dds", zrk::test::DdsFile(20, 12, zrk::test::Compressed("DXT5"),
                                           zrk::test::CompressBlocks(src, squish::kDxt5))},
      {"..\\ui\\b.dds", zrk::test::DdsFile(20, 12, argb, zrk::test::PackMasked(src, argb))},
      {"..\\ui\\c.jpg", QtFile("JPG")},
      {"..\\ui\\d.bmp", QtFile("BMP")},
      {"..\\ui\\e.txt", zrk::test::ToBytes("as it is")},
  };
  const fs::path game = h.dir() / "game", out = h.dir() / "out";
  fs::create_directories(game);
  zrk::test::WritePackFile(game / "Data.zrk", entries);
  h.WriteConfig("[目录]\r\n安装目录=" + game.string() + "\r\n保存目录=" + out.string() + "\r\n");
  h.Start();
  h.ClickLoadAndWait();
  // Messages from loading are dropped, so the count further down covers the export alone.
  h.prompts.messages.clear();

  QTableView* list = h.controls().mainList;
  // Select without Clear adds each row to the selection, so all five entries end up chosen
  // together.
  for (int r = 0; r < int(entries.size()); ++r)
    list->selectionModel()->select(list->model()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ExportFeature& exporter = *h.window().feature<ExportFeature>();
  // The spy must exist before the action is triggered, since it records only signals emitted after
  // it is connected.
  QSignalSpy finished(&exporter, &ExportFeature::RunFinished);
  h.controls().exportPngAction->trigger();
  // A run that has already ended by now will not signal again, and waiting for it would use up the
  // 30 seconds and fail. Hence the wait only while it is running.
  if (exporter.Running()) {
    ASSERT_TRUE(finished.wait(30000));
  }

  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(zrk::test::ReadFile(out / "e.txt"), zrk::test::ToBytes("as it is"));
  const char* pngs[] = {"a.png", "b.png", "c.png", "d.png"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(pngs[i]);
    const QString ext = QString::fromStdString(entries[i].first).section('.', -1);
    // The expected pixels come from the preview's own decoder. Both images are brought to one
    // format, so the comparison is about pixels and not about how each image happens to be stored.
    const QImage shown =
        DecodePreviewImage(entries[i].second, ext).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(shown.isNull());
    QImage written(QString::fromStdString((out / pngs[i]).string()), "PNG");
    ASSERT_FALSE(written.isNull());
    EXPECT_TRUE(written.convertToFormat(QImage::Format_RGBA8888) == shown);
    // Alpha is kept: the DDS sources have translucent pixels.
    if (i < 2) {
      // (19, 11) is the bottom right pixel of the 20 × 12 source. An export that dropped alpha
      // would give 255 here.
      EXPECT_LT(qAlpha(written.pixel(19, 11)), 255);
    }
  }
  EXPECT_FALSE(fs::exists(out / "a.dds"));
}

// big.dds and big.jpg both become big.png: the later one gets a name of its own, and the
// summary says which.
TEST(PngExport, TwoPicturesOfOneNameBothArriveAndTheSummarySaysSo) {
  ViewerHarness h;
  const zrk::test::PixelFormat argb{zrk::test::PF_RGB | zrk::test::PF_ALPHAPIXELS,
                                    "\0\0\0\0",
                                    32,
                                    {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  // The DDS is 8 pixels wide and the JPG from QtFile 23, so the width alone tells which picture
  // landed in which file.
  const zrk::RgbaImage src = zrk::test::MakeSourceImage(8, 8);
  const std::vector<std::pair<std::string, zrk::Bytes>> entries = {
      {"..\\ui\\big.dds", zrk::test::DdsFile(8, 8, argb, zrk::test::PackMasked(src, argb))},
      {"..\\ui\\big.jpg", QtFile("JPG")},
  };
  const fs::path game = h.dir() / "game", out = h.dir() / "out";
  fs::create_directories(game);
  zrk::test::WritePackFile(game / "Data.zrk", entries);
  h.WriteConfig("[目录]\r\n安装目录=" + game.string() + "\r\n保存目录=" + out.string() + "\r\n");
  h.Start();
  h.ClickLoadAndWait();

  h.prompts.messages.clear();
  QTableView* list = h.controls().mainList;
  for (int r = 0; r < 2; ++r)
    list->selectionModel()->select(list->model()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ExportFeature& exporter = *h.window().feature<ExportFeature>();
  QSignalSpy finished(&exporter, &ExportFeature::RunFinished);
  h.controls().exportPngAction->trigger();
  // As in the test above, wait only for a run that has not ended yet.
  if (exporter.Running()) {
    ASSERT_TRUE(finished.wait(30000));
  }
  // This has to be fatal, because the next line reads the first message.
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  const QString summary = h.prompts.messages[0].text;
  // The first entry keeps the plain name, and the second must not overwrite it: 8 under big.png,
  // 23 under big (2).png.
  EXPECT_EQ(QImage(QString::fromStdString((out / "big.png").string()), "PNG").width(), 8);
  EXPECT_EQ(QImage(QString::fromStdString((out / "big (2).png").string()), "PNG").width(), 23);
  EXPECT_TRUE(
      summary.contains(QStringLiteral("..\\ui\\big.jpg：与前面的文件同名，存为 big (2).png")))
      << summary.toStdString();
}

}  // namespace
}  // namespace zrkview::test
