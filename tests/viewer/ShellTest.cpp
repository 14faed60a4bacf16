// The settings window, game launch and the help menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/SettingsWindow.h"
#include "app/ShellFeature.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.WriteConfig("[目录]\r\n安装目录=/old/game\r\n保存目录=/old/export\r\n");
    h.Start();
  }
  ViewerHarness h;
};

TEST_F(ShellTest, SettingsWindowShowsAndChoosesBothDirectories) {
  // The window's place is on the screen, wherever the main window stands.
  h.window().move(300, 200);
  SettingsWindow settings(h.window());
  EXPECT_EQ(settings.windowTitle(), QStringLiteral("配置"));
  EXPECT_EQ(settings.size(), QSize(370, 230));
  EXPECT_EQ(settings.pos(), QPoint(50, 50));
  EXPECT_EQ(settings.installDirBox()->geometry(), QRect(20, 40, 250, 30));
  EXPECT_EQ(settings.exportDirBox()->geometry(), QRect(20, 139, 250, 30));
  // The start-up fell back to the (empty) registry, so the window reads the file again.
  EXPECT_EQ(settings.installDirBox()->text(), QStringLiteral("/old/game"));
  EXPECT_EQ(settings.exportDirBox()->text(), QStringLiteral("/old/export"));

  h.prompts.QueueFolder(QStringLiteral("/新/导出"));
  settings.ChooseExportDir();
  EXPECT_EQ(h.prompts.asked.back().title, QStringLiteral("请选择导出文件保存目录"));
  EXPECT_EQ(settings.exportDirBox()->text(), QStringLiteral("/新/导出"));
  EXPECT_EQ(h.state.exportDir, QStringLiteral("/新/导出"));
  EXPECT_EQ(h.ReadConfig("目录", "保存目录"), QStringLiteral("/新/导出"));
  EXPECT_EQ(h.ReadConfig("目录", "安装目录"), QStringLiteral("/old/game"));

  h.prompts.QueueFolder(QStringLiteral("/新/游戏"));
  settings.ChooseInstallDir();
  EXPECT_EQ(h.prompts.asked.back().title, QStringLiteral("请选择Vellmar的安装目录"));
  EXPECT_EQ(h.state.installDir, QStringLiteral("/新/游戏"));
  EXPECT_EQ(h.ReadConfig("目录", "安装目录"), QStringLiteral("/新/游戏"));
}

TEST_F(ShellTest, CancellingEmptiesTheBoxButKeepsTheFile) {
  SettingsWindow settings(h.window());
  h.prompts.QueueFolder(QString());
  h.prompts.QueueFolder(QString());
  settings.ChooseInstallDir();
  settings.ChooseExportDir();
  EXPECT_EQ(settings.installDirBox()->text(), QString());
  EXPECT_EQ(h.state.installDir, QString());
  EXPECT_EQ(h.state.exportDir, QString());
  EXPECT_EQ(h.ReadConfig("目录", "安装目录"), QStringLiteral("/old/game"));
  EXPECT_EQ(h.ReadConfig("目录", "保存目录"), QStringLiteral("/old/export"));
}

TEST_F(ShellTest, TypingInTheBoxesChangesNothing) {
  SettingsWindow settings(h.window());
  EXPECT_TRUE(settings.installDirBox()->isReadOnly());
  EXPECT_TRUE(settings.exportDirBox()->isReadOnly());
}

TEST_F(ShellTest, TheSettingsButtonOpensTheWindowModally) {
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<SettingsWindow*>(w)) {
        EXPECT_TRUE(dialog->isModal());
        dialog->close();
      }
  });
  h.controls().settingsButton->click();
}

TEST_F(ShellTest, LaunchStartsTheLauncherNamedByTheRegistry) {
  struct Case {
    const char* name;
    std::string registryDir;  // empty: no registry value
    bool makeLauncher;
    std::string launcherBelow;  // expected, relative to the test folder
  } cases[] = {
      {"drive path", "C:\\Games\\Demo", true, "dosdevices/c:/Games/Demo/launcher.exe"},
      {"spaces stay one argument", "D:\\My Games\\Vell mar", true,
       "dosdevices/d:/My Games/Vell mar/launcher.exe"},
      {"no launcher there", "C:\\Empty", false, ""},
      {"no registry value", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.startedPrograms.clear();
    if (c.registryDir.empty())
      h.WriteRegistry("WINE REGISTRY Version 2\n");
    else
      h.WriteRegistryGameDir(c.registryDir);
    if (c.makeLauncher) {
      const auto launcher = h.dir() / c.launcherBelow;
      std::filesystem::create_directories(launcher.parent_path());
      zrk::test::WriteFile(launcher, std::string_view("MZ"));
    }
    h.controls().launchButton->click();
    if (c.launcherBelow.empty()) {
      EXPECT_TRUE(h.startedPrograms.empty());
    } else {
      ASSERT_EQ(h.startedPrograms.size(), 1u);
      EXPECT_EQ(
          h.startedPrograms[0],
          (QStringList{"wine", QString::fromStdString((h.dir() / c.launcherBelow).string())}));
    }
  }
  EXPECT_TRUE(h.prompts.messages.empty());
}

TEST_F(ShellTest, TheInstallDirectoryDoesNotChangeWhatIsLaunched) {
  h.state.installDir = h.Path("dosdevices/c:/Games/Demo");
  std::filesystem::create_directories(h.dir() / "dosdevices/c:/Games/Demo");
  zrk::test::WriteFile(h.dir() / "dosdevices/c:/Games/Demo/launcher.exe", std::string_view("MZ"));
  h.controls().launchButton->click();
  EXPECT_TRUE(h.startedPrograms.empty());
}

TEST_F(ShellTest, HelpShowsThreeLinesAndTheLinksOpenPages) {
  h.controls().helpAction->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(
      h.prompts.messages[0].text,
      QStringLiteral("如遇到BUG,或者不懂的\r\n又或者，有什么好的建议\r\n请进Quillon教学群详谈"));
  EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("帮助"));
  h.controls().groupAction->trigger();
  h.controls().blogAction->trigger();
  ASSERT_EQ(h.openedUrls.size(), 2u);
  EXPECT_NE(h.openedUrls[0], h.openedUrls[1]);
  for (const QUrl& url : h.openedUrls) EXPECT_EQ(url.scheme(), "https");
}

TEST_F(ShellTest, ExitClosesTheWindowAndTheRemarksStore) {
  h.window().show();
  h.controls().exitAction->trigger();
  EXPECT_FALSE(h.window().isVisible());
  EXPECT_EQ(h.state.remarks(), nullptr);
}

}  // namespace
}  // namespace zrkview::test
