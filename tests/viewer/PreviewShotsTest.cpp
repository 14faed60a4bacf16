// Previews every image of the demo pack and keeps a picture of each as a test artifact in
// ZRK_PREVIEW_SHOTS_DIR/<platform>. Under xvfb-run (QT_QPA_PLATFORM=xcb) the pictures are taken
// from the screen, as a person would see them; on the offscreen platform from the widget.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "preview/ImagePreview.h"
#include "preview/PreviewCanvas.h"
#include "support/Fixtures.h"
#include "support/Needs.h"

namespace zrkview {
namespace {

QString LowerExtension(std::string_view name) {
  return QString::fromLatin1(zrk::EntryExtension(name).data(),
                             qsizetype(zrk::EntryExtension(name).size()))
      .toLower();
}

TEST(PreviewShots, EveryImageOfTheDemoPack) {
  const std::string packPath = ZRK_DEMO_PACK;
  if (!std::filesystem::exists(packPath))
    ZRK_SKIP_WITHOUT("demo-pack", "no demo pack at " + packPath);
  auto pack = zrk::Pack::Open(packPath, zrk::OpenMode::ReadOnly);
  ASSERT_TRUE(pack.ok()) << pack.error();
  const QString shots = QStringLiteral(ZRK_PREVIEW_SHOTS_DIR "/") + QGuiApplication::platformName();
  QDir().mkpath(shots);

  QWidget window;
  window.resize(720, 420);
  window.setWindowTitle(QStringLiteral("preview"));
  auto* overlay = new QLabel(&window);
  overlay->setGeometry(180, 28, 358, 358);
  auto* box = new QWidget(&window);
  box->setGeometry(184, 32, 350, 350);
  ImagePreview preview(box, overlay, new QTimer(&window));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");

  const QStringList kinds = {"png", "jpg", "bmp", "tga", "dds"};
  int shown = 0;
  const auto& table = (*pack)->Entries();
  for (size_t i = 1; i <= table.Size(); ++i) {
    const std::string name(table.Name(i));
    const QString ext = LowerExtension(name);
    if (!kinds.contains(ext)) continue;
    SCOPED_TRACE(name);
    preview.ShowImage(zrk::test::ContentOf(*(*pack), i), ext);
    QTest::qWait(80);  // a few timer frames
    const QImage shot =
        onScreen ? window.screen()->grabWindow(window.winId(), 184, 32, 350, 350).toImage()
                 : preview.canvas()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(350, 350));
    const QString file = QString::fromStdString(std::string(zrk::EntryFileName(name)));
    EXPECT_TRUE(shot.save(shots + "/" + file + ".png"));
    ++shown;
    // Every demo image decodes, apart from the one whose data is cut short on purpose.
    if (file == QLatin1String("damaged.dds")) {
      EXPECT_EQ(preview.canvas()->caption(), QStringLiteral("0 X 0"));
    } else {
      EXPECT_NE(preview.canvas()->caption(), QStringLiteral("0 X 0"));
      EXPECT_FALSE(preview.canvas()->imageRect().isEmpty());
    }
  }
  EXPECT_GE(shown, 13) << "the demo pack lacks images";
}

}  // namespace
}  // namespace zrkview
