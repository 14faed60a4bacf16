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

// Runs the window against a harness that answers the folder browsers from a queue and records
// messages, started programs and opened pages. Tests set the answers first, trigger a control,
// then read the records. Each test gets its own harness, so nothing recorded carries over.
class ShellTest : public ::testing::Test {
 protected:
  // Written before the start so that the settings window finds both folders in the file. Tests
  // compare against these values to see what was or was not rewritten.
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

  // Queued before the call, because the browser is answered while ChooseExportDir is still
  // running.
  h.prompts.QueueFolder(QStringLiteral("/新/导出"));
  settings.ChooseExportDir();
  EXPECT_EQ(h.prompts.asked.back().title, QStringLiteral("请选择导出文件保存目录"));
  EXPECT_EQ(settings.exportDirBox()->text(), QStringLiteral("/新/导出"));
  // A chosen folder goes to three places: the box, the state in memory and the configuration file.
  // Writing one key must leave the other as it was, so both are read back.
  EXPECT_EQ(h.state.exportDir, QStringLiteral("/新/导出"));
  EXPECT_EQ(h.ReadConfig("目录", "保存目录"), QStringLiteral("/新/导出"));
  EXPECT_EQ(h.ReadConfig("目录", "安装目录"), QStringLiteral("/old/game"));

  h.prompts.QueueFolder(QStringLiteral("/新/游戏"));
  settings.ChooseInstallDir();
  EXPECT_EQ(h.prompts.asked.back().title, QStringLiteral("请选择Vellmar的安装目录"));
  EXPECT_EQ(h.state.installDir, QStringLiteral("/新/游戏"));
  EXPECT_EQ(h.ReadConfig("目录", "安装目录"), QStringLiteral("/新/游戏"));
}

// A cancelled folder browser keeps the folder that was set, in the box and in memory: emptied,
// the next "载入Data" would fail although Config.ini still names the folder. Each browser
// starts at the folder it would change.
TEST_F(ShellTest, CancellingAFolderBrowserKeepsTheFolderThatWasSet) {
  const auto game = h.dir() / "game";
  std::filesystem::create_directories(game);
  WriteTextPack(game / "Data.zrk", {"..\\a.txt"});
  // Changes memory only; the file still says /old/game. The two values differ so that the checks
  // below can tell which one was used.
  h.state.installDir = QString::fromStdString(game.string());
  SettingsWindow settings(h.window());
  // An empty folder stands for a cancelled browser, one for each of the two calls below.
  h.prompts.QueueFolder(QString());
  h.prompts.QueueFolder(QString());
  settings.ChooseInstallDir();
  settings.ChooseExportDir();
  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_EQ(h.prompts.asked[0].start, QString::fromStdString(game.string()));
  EXPECT_EQ(h.prompts.asked[1].start, QStringLiteral("/old/export"));
  EXPECT_EQ(settings.installDirBox()->text(), QString::fromStdString(game.string()));
  EXPECT_EQ(settings.exportDirBox()->text(), QStringLiteral("/old/export"));
  EXPECT_EQ(h.state.exportDir, QStringLiteral("/old/export"));
  // The file keeps its old value: a cancel does not write the folder held in memory either.
  EXPECT_EQ(h.ReadConfig("目录", "安装目录"), QStringLiteral("/old/game"));
  EXPECT_EQ(h.ReadConfig("目录", "保存目录"), QStringLiteral("/old/export"));

  // The load finds the pack through the folder in memory, which shows that the cancelled browser
  // left it usable.
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListNames(), QStringList{QStringLiteral("..\\a.txt")});
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{QStringLiteral("载入完成")});
}

TEST_F(ShellTest, TypingInTheBoxesChangesNothing) {
  SettingsWindow settings(h.window());
  // With the boxes read-only, a folder changes only through the browser, which also saves it.
  EXPECT_TRUE(settings.installDirBox()->isReadOnly());
  EXPECT_TRUE(settings.exportDirBox()->isReadOnly());
}

TEST_F(ShellTest, TheSettingsButtonOpensTheWindowModally) {
  // The timer must be set before the click: a modal window runs its own event loop, so click()
  // returns only after the window closes. The callback fires inside that loop and closes it;
  // without it the test would hang.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<SettingsWindow*>(w)) {
        EXPECT_TRUE(dialog->isModal());
        dialog->close();
      }
  });
  h.controls().settingsButton->click();
}

// A registry path is mapped below the test folder's dosdevices: the drive letter becomes lower
// case and backslashes become slashes, so C:\Games\Demo leads to
// dosdevices/c:/Games/Demo/launcher.exe.
TEST_F(ShellTest, LaunchStartsTheLauncherNamedByTheRegistry) {
  struct Case {
    const char* name;
    std::string registryDir;  // empty: no registry value
    bool makeLauncher;
    std::string launcherBelow;  // expected, relative to the test folder
    const char* says;           // the start of the message that tells what is missing
  } cases[] = {
      {"drive path", "C:\\Games\\Demo", true, "dosdevices/c:/Games/Demo/launcher.exe", nullptr},
      {"spaces stay one argument", "D:\\My Games\\Vell mar", true,
       "dosdevices/d:/My Games/Vell mar/launcher.exe", nullptr},
      {"no launcher there", "C:\\Empty", false, "", "没有找到游戏的启动程序：\n"},
      {"no registry value", "", false, "", "没有找到游戏：注册表里没有记录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One harness serves all the rows, so the records of the row before must go or the counts
    // below would be wrong.
    h.startedPrograms.clear();
    h.prompts.messages.clear();
    // The registry is written anew for each row. Here it gets a header without a value, so the
    // folder of an earlier row cannot be found.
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
      // The path is one list item whatever it contains, so "My Games" is not split into two
      // arguments.
      EXPECT_EQ(
          h.startedPrograms[0],
          (QStringList{"wine", QString::fromStdString((h.dir() / c.launcherBelow).string())}));
    }
    // A null text marks a launch that works, and that must stay silent.
    if (!c.says) {
      EXPECT_TRUE(h.prompts.messages.empty());
      continue;
    }
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    // Only the start is compared, as the message may go on with details such as the path.
    EXPECT_TRUE(h.prompts.messages[0].text.startsWith(QString::fromUtf8(c.says)))
        << h.prompts.messages[0].text.toStdString();
    EXPECT_EQ(h.prompts.messages[0].caption, QStringLiteral("启动游戏"));
  }
}

// Nothing that leads out of the window fails without a word: a launcher wine cannot start
// and a page no browser takes are both explained, the page with its address.
TEST_F(ShellTest, ALaunchOrAPageThatDoesNotOpenIsExplained) {
  h.WriteRegistryGameDir("C:\\Games\\Demo");
  const auto launcher = h.dir() / "dosdevices/c:/Games/Demo/launcher.exe";
  std::filesystem::create_directories(launcher.parent_path());
  zrk::test::WriteFile(launcher, std::string_view("MZ"));
  // The launcher exists and the registry names it, so only the start itself can fail. That keeps
  // this message apart from the one for a missing launcher.
  h.startWorks = false;
  h.controls().launchButton->click();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.startsWith(QStringLiteral("无法启动 ")));

  h.openUrlWorks = false;
  h.controls().groupAction->trigger();
  // The messages are not cleared in between, so the page's message is the second one, at index 1.
  ASSERT_EQ(h.prompts.messages.size(), 2u);
  ASSERT_EQ(h.openedUrls.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[1].text.contains(h.openedUrls[0].toString()));
  EXPECT_TRUE(
      h.prompts.messages[1].text.startsWith(QStringLiteral("没有找到可以打开网页的浏览器")));
}

TEST_F(ShellTest, TheInstallDirectoryDoesNotChangeWhatIsLaunched) {
  // This folder holds a launcher, but the registry names none. If the launch used the install
  // directory, a program would start here.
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
  // The addresses are not fixed here, only that the two actions lead to different pages, both over
  // https.
  EXPECT_NE(h.openedUrls[0], h.openedUrls[1]);
  for (const QUrl& url : h.openedUrls) EXPECT_EQ(url.scheme(), "https");
}

TEST_F(ShellTest, ExitClosesTheWindowAndTheRemarksStore) {
  // Shown first, since a window that was never visible would pass the check below without being
  // closed.
  h.window().show();
  h.controls().exitAction->trigger();
  EXPECT_FALSE(h.window().isVisible());
  // Leaving also releases the remarks store: the state no longer holds one, although the harness
  // itself is still alive.
  EXPECT_EQ(h.state.remarks(), nullptr);
}

}  // namespace
}  // namespace zrkview::test
