/*
 * Checks how picture bytes are decoded, where the canvas draws the result, and when the preview
 * appears and goes away. Synthetic pictures with a coloured frame are encoded by Qt or written by
 * hand as DDS and TGA, then passed to the decoder or straight to the canvas. Placement is compared
 * as numbers first and then by probing pixels of a grabbed canvas. The last group puts an
 * ImagePreview on a small window laid out with box, overlay and timer, and drives it with images,
 * mouse presses and elapsed time.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>

#include "preview/ImagePreview.h"
#include "preview/PreviewCanvas.h"
#include "preview/PreviewDecode.h"

namespace zrkview {
namespace {

// The three colours differ by more than Near's default tolerance of 40 in at least one channel, so
// a probe can match only one of them. The closest pair, grey and blue, is 98 apart in red.
const QColor GREY(0x80, 0x80, 0x80);
const QColor FRAME(0, 200, 0);
const QColor INSIDE(30, 60, 220);

// A picture with a green frame an eighth of its shorter side wide around a blue inside, so
// that both where it lies and how large it is drawn show in the pixels.
QImage Framed(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(FRAME);
  // At least one pixel, so that small pictures have a frame too: 700 × 350 gets 350 / 8 = 43,
  // while 10 × 10 gets 1.
  const int border = std::max(1, std::min(w, h) / 8);
  // The painter is a temporary that ends with this statement, so nothing is still painting on the
  // image when it is returned.
  QPainter(&img).fillRect(border, border, w - 2 * border, h - 2 * border, INSIDE);
  return img;
}

// Returns the picture as file bytes in the given format. A failed save is reported as a test
// failure but does not stop the caller.
zrk::Bytes Encode(const QImage& img, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buffer, format));
  return zrk::Bytes(data.begin(), data.end());
}

// Compares channel by channel and ignores alpha. The tolerance absorbs smoothing from scaling and
// losses from JPEG.
bool Near(QColor a, QColor b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string Describe(QColor c) {
  return "rgb(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
         std::to_string(c.blue()) + ")";
}

// A macro rather than a function, so that a failure reports the line of the probe. The arguments
// are evaluated more than once and must have no side effects.
#define EXPECT_PIXEL(shot, x, y, colour)                                            \
  EXPECT_TRUE(Near((shot).pixelColor(x, y), colour))                                \
      << "at (" << (x) << ", " << (y) << "): " << Describe((shot).pixelColor(x, y)) \
      << " instead of " << Describe(colour)

// True when the caption's white strokes are drawn inside `area` of the shot.
bool HasWhiteIn(const QImage& shot, QRect area) {
  // QRect's bottom and right are the last row and column inside it, hence <=. QRect(20, 0, 80, 16)
  // covers x 20 to 99 and y 0 to 15.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Near(shot.pixelColor(x, y), Qt::white, 20)) return true;
  return false;
}

struct PlaceCase {
  const char* name;
  int width, height;
  QRectF expected;  // where the picture must land in the 350 × 350 area
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// Pictures with a side over 350 shrink until the longer side is 350; the others keep their size.
// 700 × 350 is halved to 350 × 175 and starts at (350 - 175) / 2 = 87.5. 101 × 50 is not scaled,
// and its odd width puts the left edge at 124.5, so positions must not be rounded.
const PlaceCase PLACES[] = {
    {"Wide700x350HalfSize", 700, 350, {0, 87.5, 350, 175}},
    {"Square400ScaledBy0875", 400, 400, {0, 0, 350, 350}},
    {"Exactly350Unscaled", 350, 350, {0, 0, 350, 350}},
    {"Small10x10Centred", 10, 10, {170, 170, 10, 10}},
    {"Tall200x700", 200, 700, {125, 0, 100, 350}},
    {"OddWidthHalfPixel", 101, 50, {124.5, 150, 101, 50}},
    {"OnePixelTooWide", 351, 10, {0, 175 - 5 * 350.0 / 351, 350, 10 * 350.0 / 351}},
};

class CanvasPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(CanvasPlacement, CentresAndScalesByTheLongerSide) {
  const PlaceCase& c = GetParam();
  const QRectF rect = PreviewImageRect(c.width, c.height);
  EXPECT_DOUBLE_EQ(rect.x(), c.expected.x());
  EXPECT_DOUBLE_EQ(rect.y(), c.expected.y());
  EXPECT_DOUBLE_EQ(rect.width(), c.expected.width());
  EXPECT_DOUBLE_EQ(rect.height(), c.expected.height());

  PreviewCanvas canvas;
  canvas.SetImage(Framed(c.width, c.height));
  EXPECT_EQ(canvas.caption(), QStringLiteral("%1 X %2").arg(c.width).arg(c.height));
  const QImage shot = canvas.grab().toImage();
  // The probes use widget coordinates as pixel positions, which holds only when the grab has one
  // pixel per unit.
  ASSERT_EQ(shot.size(), QSize(350, 350));

  const QRectF r = c.expected;
  // The frame's width as drawn, scaled like the picture: for 700 × 350 it is 43 * 350 / 700 =
  // 21.5.
  const double border = std::max(1, std::min(c.width, c.height) / 8) * r.width() / c.width;
  const int cx = int(r.center().x()), cy = int(r.center().y());
  // The centre shows the inside colour only if the two frame sides leave more than four pixels
  // between them.
  if (border * 2 + 4 < std::min(r.width(), r.height())) {
    EXPECT_PIXEL(shot, cx, cy, INSIDE);
  }
  // Just inside each edge lies the frame (when it is drawn wide enough to hit a whole pixel);
  // two pixels outside lies the grey background (when the edge is inside the area).
  if (border >= 3) {
    EXPECT_PIXEL(shot, int(r.left() + 1.5), cy, FRAME);
    EXPECT_PIXEL(shot, int(r.right() - 1.5), cy, FRAME);
    EXPECT_PIXEL(shot, cx, int(r.top() + 1.5), FRAME);
    EXPECT_PIXEL(shot, cx, int(r.bottom() - 1.5), FRAME);
  }
  // The outside is probed only on sides with room for it. The 10 × 10 picture starts at 170 and is
  // probed at 168, while one that fills the width starts at 0 and has no grey to its left.
  if (r.left() >= 2) {
    EXPECT_PIXEL(shot, int(r.left() - 2), cy, GREY);
  }
  if (r.right() <= 348) {
    EXPECT_PIXEL(shot, int(r.right() + 2), cy, GREY);
  }
  if (r.top() >= 2) {
    EXPECT_PIXEL(shot, cx, int(r.top() - 2), GREY);
  }
  if (r.bottom() <= 348) {
    EXPECT_PIXEL(shot, cx, int(r.bottom() + 2), GREY);
  }
  // The caption is drawn from x = 20 at the top, over whatever lies there.
  EXPECT_TRUE(HasWhiteIn(shot, QRect(20, 0, 80, 16)));
  // Neither the grey background nor the picture's colours come near white, so white left of x = 20
  // could only be a misplaced caption.
  EXPECT_FALSE(HasWhiteIn(shot, QRect(0, 0, 19, 16)));
}

// The names become part of the test names, so they must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, CanvasPlacement, ::testing::ValuesIn(PLACES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewCanvas, BytesThatDoNotDecodeShowTheEmptyAreaCaptionedZero) {
  PreviewCanvas canvas;
  // A valid picture comes first, so the test also shows that a failed decode clears what was
  // there. It covered 155 to 194 both ways, which includes the probes at 175 and 160 below.
  canvas.SetImage(Framed(40, 40));
  canvas.SetImage(DecodePreviewImage(zrk::Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm'},
                                     QStringLiteral("png")));
  EXPECT_EQ(canvas.caption(), QStringLiteral("0 X 0"));
  EXPECT_TRUE(canvas.imageRect().isEmpty());
  const QImage shot = canvas.grab().toImage();
  for (QPoint p : {QPoint(175, 175), QPoint(1, 348), QPoint(348, 1), QPoint(160, 160)}) {
    EXPECT_PIXEL(shot, p.x(), p.y(), GREY);
  }
  EXPECT_TRUE(HasWhiteIn(shot, QRect(20, 0, 40, 16)));
}

// --- what bytes decode to -------------------------------------------------------------------

// An uncompressed 32-bit DDS and a bottom-up 24-bit TGA of a picture, as the game's tools write.
zrk::Bytes DdsOf(const QImage& src) {
  // The magic takes 4 bytes and the header 124, so pixels start at 128. Fields that are not set
  // stay zero.
  zrk::Bytes f(128, 0);
  std::memcpy(f.data(), "DDS ", 4);
  zrk::WriteLE32(&f[4], 124);
  zrk::WriteLE32(&f[12], src.height());
  zrk::WriteLE32(&f[16], src.width());
  zrk::WriteLE32(&f[76], 32);
  zrk::WriteLE32(&f[80], 0x41);  // colour masks with alpha
  zrk::WriteLE32(&f[88], 32);
  // The alpha mask does not fit a signed 32-bit value, so the braces would reject it as narrowing
  // without the cast.
  const int32_t masks[] = {0xFF0000, 0xFF00, 0xFF, int32_t(0xFF000000)};
  for (int i = 0; i < 4; ++i) zrk::WriteLE32(&f[92 + 4 * i], masks[i]);
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const QRgb p = src.pixel(x, y);
      // Blue comes first because the masks describe a little-endian value: 0xFF is the lowest
      // byte, and alpha, the highest, is written last.
      f.insert(f.end(), {uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p)), 255});
    }
  return f;
}

zrk::Bytes TgaOf(const QImage& src) {
  // An 18-byte header with type 2, uncompressed true colour. Width and height are stored low byte
  // first. The descriptor in the last byte stays zero, which means the rows start at the bottom,
  // as the loop below writes them.
  zrk::Bytes f(18, 0);
  f[2] = 2;
  f[12] = uint8_t(src.width()), f[13] = uint8_t(src.width() >> 8);
  f[14] = uint8_t(src.height()), f[15] = uint8_t(src.height() >> 8);
  f[16] = 24;
  for (int y = src.height() - 1; y >= 0; --y)
    for (int x = 0; x < src.width(); ++x) {
      const QRgb p = src.pixel(x, y);
      f.insert(f.end(), {uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))});
    }
  return f;
}

TEST(PreviewDecode, TheContentDecidesWithinTheTextureFormats) {
  const QImage src = Framed(24, 16);
  const zrk::Bytes dds = DdsOf(src);
  // `ext` is the entry's extension and may disagree with the bytes. The PPM row is a valid image
  // that must still be refused, and the 300-byte DDS keeps its header but only 172 of its 1536
  // pixel bytes.
  struct Case {
    const char* what;
    zrk::Bytes bytes;
    const char* ext;
    bool decodes;
  };
  const Case cases[] = {
      {"png", Encode(src, "PNG"), "png", true},
      {"jpg", Encode(src, "JPG"), "jpg", true},
      {"bmp", Encode(src, "BMP"), "bmp", true},
      {"dds", dds, "dds", true},
      {"tga", TgaOf(src), "tga", true},
      {"jpg content in a png entry", Encode(src, "JPG"), "png", true},
      {"dds content in a tga entry", dds, "tga", true},
      {"tga content in a bmp entry", TgaOf(src), "bmp", true},
      {"a format no texture comes in", Encode(src, "PPM"), "png", false},
      {"truncated dds", zrk::Bytes(dds.begin(), dds.begin() + 300), "dds", false},
      {"empty", {}, "png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage image = DecodePreviewImage(c.bytes, QString::fromLatin1(c.ext));
    ASSERT_EQ(!image.isNull(), c.decodes);
    if (!c.decodes) continue;
    EXPECT_EQ(image.size(), src.size());
    // (12, 8) is the middle of the 24 × 16 picture and (0, 0) lies in its frame, which is 16 / 8 =
    // 2 pixels wide.
    EXPECT_TRUE(Near(image.pixelColor(12, 8), INSIDE, 12));  // the inside, also through JPEG
    EXPECT_TRUE(Near(image.pixelColor(0, 0), FRAME, 12));
  }
}

// --- showing and hiding -----------------------------------------------------------------------

// The picture box, its overlay frame and the timer at their places in a window.
class PreviewWindow : public ::testing::Test {
 protected:
  // The box is 4 pixels smaller than the overlay on each side. It is created later and so lies
  // above it, which leaves a ring of 4 pixels where the overlay can be clicked.
  PreviewWindow() {
    window.resize(720, 420);
    overlay = new QLabel(&window);
    overlay->setGeometry(180, 28, 358, 358);
    overlay->hide();
    box = new QWidget(&window);
    box->setGeometry(184, 32, 350, 350);
    box->hide();
    timer = new QTimer(&window);
    preview = std::make_unique<ImagePreview>(box, overlay, timer);
    window.show();
  }

  // Box, overlay and timer must agree with IsShown. isHidden looks at each widget's own state, so
  // the result does not depend on the window being visible.
  void ExpectShown(bool shown) {
    EXPECT_EQ(preview->IsShown(), shown);
    EXPECT_EQ(!box->isHidden(), shown);
    EXPECT_EQ(!overlay->isHidden(), shown);
    EXPECT_EQ(timer->isActive(), shown);
    if (shown) {
      EXPECT_EQ(timer->interval(), 30);
    }
  }

  // Members are destroyed in reverse order, so `preview` goes before the window that owns the
  // widgets and timer it was given. Keep the window declared first.
  QWidget window;
  QLabel* overlay;
  QWidget* box;
  QTimer* timer;
  std::unique_ptr<ImagePreview> preview;
  const zrk::Bytes png = Encode(Framed(64, 32), "PNG");
};

TEST_F(PreviewWindow, NothingIsShownBeforeTheFirstImage) { ExpectShown(false); }

TEST_F(PreviewWindow, AnImageShowsTheBoxAndRunsTheTimerUntilHidden) {
  preview->ShowImage(png, "png");
  ExpectShown(true);
  EXPECT_EQ(preview->canvas()->caption(), QStringLiteral("64 X 32"));
  // Another image replaces the picture and leaves the timer running.
  preview->ShowImage(Encode(Framed(8, 9), "BMP"), "bmp");
  ExpectShown(true);
  EXPECT_EQ(preview->canvas()->caption(), QStringLiteral("8 X 9"));
  preview->HidePreview();
  ExpectShown(false);
  // The next image shows it again, with the timer restarted.
  preview->ShowImage(png, "png");
  ExpectShown(true);
}

TEST_F(PreviewWindow, BytesThatDoNotDecodeAreShownWithoutAMessage) {
  preview->ShowImage({}, "dds");
  ExpectShown(true);
  EXPECT_EQ(preview->canvas()->caption(), QStringLiteral("0 X 0"));
}

TEST_F(PreviewWindow, OnlyARightPressOnTheOverlayFrameHidesIt) {
  preview->ShowImage(png, "png");
  // (2, 2) lies in the overlay's ring, since the box begins at (4, 4) of the overlay. Right place
  // with the wrong button, then right button in the wrong place: neither may hide the preview.
  QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mousePress(preview->canvas(), Qt::RightButton, {}, QPoint(175, 175));
  ExpectShown(true);
  // The frame is what the picture box leaves of the overlay around it.
  EXPECT_EQ(window.childAt(181, 200), overlay);
  EXPECT_EQ(window.childAt(200, 200), preview->canvas());
  QTest::mousePress(overlay, Qt::RightButton, {}, QPoint(2, 2));
  ExpectShown(false);
}

TEST_F(PreviewWindow, TheTimerRepaintsTheCanvasWhileShown) {
  int paints = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      // Paint events are only counted. Returning false passes each one on, so the canvas still
      // draws itself.
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter(&paints);
  preview->ShowImage(png, "png");
  preview->canvas()->installEventFilter(&counter);
  QElapsedTimer clock;
  clock.start();
  while (paints < 3 && clock.elapsed() < 10000) QTest::qWait(10);
  // Showing the picture causes a paint of its own, so a single one would not prove that the timer
  // works. At 30 ms a frame this takes about a tenth of a second; the ten-second limit is for slow
  // machines.
  EXPECT_GE(paints, 3) << "repaints without any change in the picture";
  preview->HidePreview();
  const int before = paints;
  // Long enough for three more 30 ms ticks if the timer were still running.
  QTest::qWait(100);
  EXPECT_EQ(paints, before);
}

}  // namespace
}  // namespace zrkview
