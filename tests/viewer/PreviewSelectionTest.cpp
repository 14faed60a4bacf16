// The whole path from choosing a row to the preview, on the demo pack that the build makes:
// every image kind reaches the canvas decoded, and sound rows reach the audio output.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include "preview/AudioOutput.h"
#include "preview/PreviewCanvas.h"
#include "preview/PreviewFeature.h"
#include "support/QueuedWork.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

class PreviewSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(h.Path("")));  // the sound cache files go here
    const std::filesystem::path demo = ZRK_DEMO_PACK;
    h.WriteConfig("[目录]\r\n安装目录=" + demo.parent_path().string() +
                  "\r\n保存目录=" + h.dir().string() + "\r\n[配置]\r\n试听音效=1\r\n");
    h.Start();
    h.window().show();
    h.ClickLoadAndWait();
  }
  void TearDown() override {
    h.window().ShutDown();
    QDir::setCurrent(previous);
  }

  // Clicks the main-list row of `name` (UTF-8) as the user does, and waits until the window
  // has handled the click (the preview is shown from a queued call).
  void Choose(const QString& name) {
    const int row = h.MainListNames().indexOf(name);
    ASSERT_GE(row, 0) << name.toStdString();
    QTableView* list = h.controls().mainList;
    list->scrollTo(list->model()->index(row, 0));
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(RunQueuedWork());
  }
  PreviewCanvas* canvas() { return h.controls().previewBox->findChild<PreviewCanvas*>(); }
  const AudioOutput& audio() { return h.window().feature<PreviewFeature>()->audio(); }

  ViewerHarness h;
  QString previous;
};

TEST_F(PreviewSelection, EveryImageKindOfTheDemoPackIsDecoded) {
  const struct {
    const char* name;
    const char* caption;
  } images[] = {
      {"..\\data\\ui\\LOGO.PNG", nullptr},       {"..\\data\\ui\\photo.jpg", nullptr},
      {"..\\data\\ui\\icon.bmp", nullptr},       {"..\\data\\ui\\portrait.tga", nullptr},
      {"..\\data\\ui\\button_rle.tga", nullptr}, {"..\\data\\ui\\tex_dxt1.dds", nullptr},
      {"..\\data\\ui\\tex_dxt3.dds", nullptr},   {"..\\data\\ui\\tex_dxt5.dds", nullptr},
      {"..\\data\\ui\\tex_argb.dds", nullptr},   {"..\\data\\ui\\map_large.png", nullptr},
      {"..\\data\\ui\\damaged.dds", "0 X 0"},
  };
  for (const auto& image : images) {
    Choose(image.name);
    ASSERT_NE(canvas(), nullptr);
    EXPECT_FALSE(h.controls().previewBox->isHidden()) << image.name;
    if (image.caption)
      EXPECT_EQ(canvas()->caption(), QString(image.caption)) << image.name;
    else
      EXPECT_NE(canvas()->caption(), QStringLiteral("0 X 0")) << image.name;
  }
  // A text entry shows its text in the picture's place.
  Choose("..\\data\\text\\welcome.txt");
  EXPECT_FALSE(h.controls().previewBox->isHidden());
  EXPECT_TRUE(canvas()->isHidden());
  EXPECT_FALSE(h.controls().textPreview->isHidden());
}

TEST_F(PreviewSelection, SoundRowsPlayFromTheirCacheFileAndHideTheImage) {
  Choose("..\\data\\ui\\dot.png");
  ASSERT_FALSE(h.controls().previewBox->isHidden());
  Choose("..\\data\\sound\\click.wav");
  EXPECT_TRUE(h.controls().previewBox->isHidden());
  EXPECT_TRUE(QFile::exists(h.Path("Cache.wav")));
  EXPECT_EQ(audio().currentFile(), QStringLiteral("Cache.wav"));
  Choose("..\\data\\sound\\theme.ogg");
  EXPECT_EQ(audio().currentFile(), QStringLiteral("Cache.ogg"));
  EXPECT_TRUE(audio().IsPlaying());
  Choose("..\\data\\ui\\dot.png");  // an image leaves the sound playing
  EXPECT_TRUE(audio().IsPlaying());

  h.controls().playSoundsBox->setChecked(false);
  Choose("..\\data\\sound\\voice.mp3");
  EXPECT_FALSE(QFile::exists(h.Path("Cache.mp3")));
}

TEST_F(PreviewSelection, ALeftClickOnThePictureChoosesTheRowBeneath) {
  Choose(QStringLiteral("..\\data\\ui\\LOGO.PNG"));
  ASSERT_TRUE(h.controls().previewBox->isVisible());
  QTableView* list = h.controls().mainList;
  list->scrollToTop();
  // A row that the picture covers, and the point of the picture over it.
  const QRect pictureInList(
      list->viewport()->mapFrom(&h.window(), canvas()->mapTo(&h.window(), QPoint(0, 0))),
      canvas()->size());
  int row = list->rowAt(pictureInList.center().y());
  ASSERT_GE(row, 0);
  if (row == h.MainListNames().indexOf(QStringLiteral("..\\data\\ui\\LOGO.PNG"))) ++row;
  const QPoint inList(pictureInList.center().x(),
                      list->visualRect(list->model()->index(row, 0)).center().y());
  ASSERT_TRUE(pictureInList.contains(inList));
  const QPoint onCanvas =
      canvas()->mapFrom(&h.window(), list->viewport()->mapTo(&h.window(), inList));
  QTest::mouseClick(canvas(), Qt::LeftButton, {}, onCanvas);
  ASSERT_TRUE(RunQueuedWork());
  EXPECT_EQ(MainWindow::FirstSelectedRow(list), row);
  EXPECT_EQ(h.controls().nameBox->text(), h.MainListNames()[row]);

  // The right button on the frame still closes the preview.
  Choose(QStringLiteral("..\\data\\ui\\LOGO.PNG"));
  ASSERT_TRUE(h.controls().previewBox->isVisible());
  QTest::mousePress(h.controls().previewOverlay, Qt::RightButton, {}, QPoint(1, 1));
  EXPECT_FALSE(h.controls().previewBox->isVisible());
}

}  // namespace
}  // namespace zrkview::test
