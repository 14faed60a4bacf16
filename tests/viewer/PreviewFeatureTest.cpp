// The preview as the main window has it: the sink the selection calls, the check box, the
// overlay frame and shut-down.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/PreviewSink.h"
#include "app/Texts.h"
#include "preview/AudioOutput.h"
#include "preview/PreviewCanvas.h"
#include "preview/PreviewFeature.h"
#include "support/SoundSamples.h"
#include "support/ViewerHarness.h"

namespace zrkview {
namespace {

// A plain one-coloured picture. The tests tell pictures apart by the size in the caption, so the
// content does not matter.
zrk::Bytes Png(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return zrk::Bytes(data.begin(), data.end());
}

class PreviewInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
    // The configuration must be on disk before Start. A fatal failure in SetUp skips the test
    // body, so the tests use `sink` without checking it again.
    h.Start();
    sink = h.window().previewSink();
    ASSERT_NE(sink, nullptr) << "the preview feature registers no sink";
  }

  // Returns whether the picture box is showing and checks on the way that overlay, timer and sink
  // agree. EXPECT_FALSE(Shown()) therefore covers all four.
  bool Shown() {
    const MainControls& c = h.controls();
    const bool box = !c.previewBox->isHidden();
    EXPECT_EQ(!c.previewOverlay->isHidden(), box);
    EXPECT_EQ(c.previewTimer->isActive(), box);
    if (box) {
      EXPECT_EQ(c.previewTimer->interval(), 30);
    }
    EXPECT_EQ(sink->ImageShown(), box);
    return box;
  }

  test::ViewerHarness h;
  PreviewSink* sink = nullptr;
};

TEST_F(PreviewInWindow, StartsHiddenAndShowsTheFirstImageInThePictureBox) {
  EXPECT_FALSE(Shown());
  sink->ShowImage(Png(20, 30), "png");
  EXPECT_TRUE(Shown());
  auto* canvas = h.controls().previewBox->findChild<PreviewCanvas*>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->caption(), QStringLiteral("20 X 30"));
  EXPECT_EQ(canvas->geometry(), QRect(0, 0, 350, 350));
  sink->HidePreview();
  EXPECT_FALSE(Shown());
}

TEST_F(PreviewInWindow, UncheckingHidesAndStoresZeroCheckingShowsNothingUntilTheNextImage) {
  QCheckBox* box = h.controls().previewImagesBox;
  // The configuration from SetUp has no entry for this option, so checked is the default.
  ASSERT_TRUE(box->isChecked());
  sink->ShowImage(Png(8, 8), "png");
  ASSERT_TRUE(Shown());
  box->click();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(h.ReadConfig(SECTION_OPTIONS, KEY_PREVIEW_IMAGES), "0");
  box->click();
  // Checking the box again must not bring the old picture back; only the next ShowImage does.
  EXPECT_FALSE(Shown());
  EXPECT_EQ(h.ReadConfig(SECTION_OPTIONS, KEY_PREVIEW_IMAGES), "1");
  sink->ShowImage(Png(8, 8), "png");
  EXPECT_TRUE(Shown());
}

TEST_F(PreviewInWindow, ARightPressOnTheOverlayFrameHidesIt) {
  sink->ShowImage(Png(8, 8), "png");
  QTest::mousePress(h.controls().previewOverlay, Qt::RightButton, {}, QPoint(1, 1));
  EXPECT_FALSE(Shown());
}

TEST_F(PreviewInWindow, ShutDownStopsTheSound) {
  const QString previous = QDir::currentPath();
  // No cache folder is set here, so Cache.wav is expected in the current directory. Moving that
  // into the harness's folder keeps the file out of wherever the tests were started.
  ASSERT_TRUE(QDir::setCurrent(h.Path("")));
  sink->RestartAudio();
  sink->PlayFromCache(test::Wav(5), "Cache.wav");
  // The reference is read again after ShutDown, so the feature and its audio output have to
  // outlive that call.
  const AudioOutput& audio = h.window().feature<PreviewFeature>()->audio();
  EXPECT_TRUE(audio.IsPlaying());
  EXPECT_TRUE(QFile::exists(h.Path("Cache.wav")));
  // Choosing an image leaves the sound playing.
  sink->ShowImage(Png(8, 8), "png");
  EXPECT_TRUE(audio.IsPlaying());
  h.window().ShutDown();
  EXPECT_FALSE(audio.IsPlaying());
  // The current directory belongs to the whole process, so later tests need it back. The checks
  // after the change are non-fatal, so a failing one still reaches this line.
  QDir::setCurrent(previous);
}

}  // namespace
}  // namespace zrkview
