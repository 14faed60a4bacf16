// Loading a pack: the three triggers, captions, failures, progress, status line and remarks.
#include <gtest/gtest.h>

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "app/Texts.h"
#include "browse/PackLoader.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    WriteTextPack(gameDir / "Data.zrk", {"..\\data\\a.txt", "..\\data\\图.png", "..\\data\\c.ini"});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
  }
  ViewerHarness h;
  std::filesystem::path gameDir;
};

TEST_F(LoadTest, LoadsTheInstallDirectorysPackAndReportsIt) {
  h.Start();
  QSignalSpy progress(h.controls().progress, &QProgressBar::valueChanged);
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListNames(),
            (QStringList{"..\\data\\a.txt", "..\\data\\图.png", "..\\data\\c.ini"}));
  QList<int> steps;
  for (const auto& args : progress) steps << args.at(0).toInt();
  EXPECT_EQ(steps, (QList<int>{33, 66, 100}));
  const QRegularExpression line(
      QStringLiteral("^用时 \\d+ 毫秒  共载入 3 个文件 累死鸟 \\(～﹃～\\)~zZ $"));
  EXPECT_TRUE(line.match(h.window().Status()).hasMatch()) << h.window().Status().toStdString();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, QStringLiteral("载入完成"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("信息："));
  EXPECT_TRUE(h.controls().loadButton->isEnabled());
  EXPECT_TRUE(h.controls().mainList->isEnabled());
  EXPECT_EQ(h.window().windowTitle(), WINDOW_CAPTION);
}

}  // namespace
}  // namespace zrkview::test
