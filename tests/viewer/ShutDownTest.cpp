// Quitting while a worker runs: the workers stop, and nothing they had queued for the window
// shows up once the window has gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "app/AppState.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

struct QuitCase {
  const char* what;
  bool loadFirst;
  std::function<void(ViewerHarness&)> start;
};

TEST(ShutDown, QuittingWhileAWorkerRunsShowsNothingAfterTheWindowHasGone) {
  const QuitCase cases[] = {
      {"load", false, [](ViewerHarness& h) { h.controls().loadButton->click(); }},
      {"find all", true,
       [](ViewerHarness& h) {
         h.controls().searchBox->setText(QStringLiteral("e"));
         h.controls().findAllButton->click();
       }},
      {"unpack all", true, [](ViewerHarness& h) { h.controls().unpackAllButton->click(); }},
  };
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
  for (int i = 0; i < 60000; ++i)
    entries.emplace_back("..\\data\\e" + std::to_string(i) + ".txt", zrk::test::ToBytes("x"));
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerHarness h;
    const auto gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    zrk::test::WritePackFile(gameDir / "Data.zrk", entries);
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() +
                  "\r\n保存目录=" + (h.dir() / "out").string() + "\r\n");
    h.Start();
    if (c.loadFirst) h.ClickLoadAndWait();
    h.prompts.messages.clear();

    c.start(h);
    ASSERT_NE(h.state.busy, Busy::Idle) << "the worker ended before the window was closed";
    h.window().close();  // what 文件 › 退出 does
    // Whatever the worker had queued is delivered now, to a window that has gone.
    QTest::qWait(300);
    EXPECT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_FALSE(w->isVisible()) << "a window is still shown: " << w->windowTitle().toStdString();
  }
}

}  // namespace
}  // namespace zrkview::test
