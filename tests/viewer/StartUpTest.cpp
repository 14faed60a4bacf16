// The set-up sequence: settings file, registry fallback, export folder prompt, the two flags,
// the remarks store; and shut-down.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QLabel>
#include <QTableView>
#include <functional>

#include "app/Texts.h"
#include "browse/BrowseFeature.h"
#include "browse/RemarkEditor.h"
#include "core/remarks/RemarksStore.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

// The folder answer is queued before Start because set-up runs inside Start and asks at once. With
// neither Config.ini nor user.reg in the fresh folder, the export folder is asked for and stored,
// while the game directory just stays empty.
TEST(StartUp, FirstStartWithNothingAsksOnceForTheExportFolder) {
  ViewerHarness h;
  h.prompts.QueueFolder(h.Path("exports"));
  h.Start();
  // This has to be an ASSERT: the next lines index asked[0], which would be out of range if
  // nothing had been asked.
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_EQ(h.prompts.asked[0].kind, "folder");
  EXPECT_EQ(h.prompts.asked[0].title, QStringLiteral("请选择导出文件保存目录"));
  EXPECT_EQ(h.state.exportDir, h.Path("exports"));
  EXPECT_EQ(h.ReadConfig("目录", "保存目录"), h.Path("exports"));
  EXPECT_EQ(h.state.installDir, QString());
  EXPECT_EQ(h.controls().mainList->model()->rowCount(), 0);
  EXPECT_EQ(h.window().Status(), WELCOME_TEXT);
  EXPECT_TRUE(h.prompts.messages.empty());  // start-up never shows a message of its own
}

TEST(StartUp, TheWelcomeTextFollowsTheRoomItsLabelHas) {
  // The status bar may be laid out after the window's last resize (a first-start prompt
  // runs before the window is shown): the text must follow its label, not the window.
  ViewerHarness h;
  h.prompts.QueueFolder(h.Path("exports"));
  h.Start();
  h.window().show();
  QLabel* label = h.controls().statusText;
  // At 100 pixels the label should be too narrow, so the shown text differs from WELCOME_TEXT.
  // Widening it to the text's own width plus 40 must bring the full text back through the resize
  // alone, since SetStatus isn't called again.
  label->resize(100, label->height());
  h.window().SetStatus(WELCOME_TEXT);
  if (label->text() == WELCOME_TEXT) GTEST_SKIP() << "the font fits the text into any room";
  label->resize(label->fontMetrics().horizontalAdvance(WELCOME_TEXT) + 40, label->height());
  EXPECT_EQ(label->text(), WELCOME_TEXT);
  EXPECT_EQ(h.window().Status(), WELCOME_TEXT);
}

// The queued empty path plays the user's cancel. Checking that Config.ini doesn't exist is
// stronger than reading back an empty value: set-up may not write the file at all.
TEST(StartUp, CancelledExportPromptLeavesItEmptyAndStoresNothing) {
  ViewerHarness h;
  h.prompts.QueueFolder(QString());
  h.Start();
  EXPECT_EQ(h.state.exportDir, QString());
  EXPECT_FALSE(std::filesystem::exists(h.dir() / "Config.ini"));
}

// The registry names a different directory here, so the test also proves that the stored one wins.
// Data.zrk has to exist in the stored directory, because a directory without a pack falls back to
// the registry.
TEST(StartUp, StoredDirectoriesAreUsedWithoutAsking) {
  ViewerHarness h;
  std::filesystem::create_directories(h.dir() / "游戏");
  WriteTextPack(h.dir() / "游戏" / "Data.zrk", {"..\\a"});
  h.WriteConfig("[目录]\r\n安装目录=" + (h.dir() / "游戏").string() + "\r\n保存目录=/srv/导出\r\n");
  h.WriteRegistryGameDir("C:\\Elsewhere");
  h.Start();
  EXPECT_TRUE(h.prompts.asked.empty());
  EXPECT_EQ(h.state.installDir, QString::fromStdString((h.dir() / "游戏").string()));
  EXPECT_EQ(h.state.exportDir, QStringLiteral("/srv/导出"));
}

// The registry directory is taken although no pack lies there either, and it is kept in its
// Windows spelling. Config.ini must still hold the old value afterwards, so a directory that is
// merely unavailable for one run isn't lost.
TEST(StartUp, ADirectoryWithoutAPackFallsBackToTheRegistryForThisRunOnly) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n安装目录=/no/such/dir\r\n保存目录=/tmp\r\n");
  h.WriteRegistryGameDir("C:\\Games\\Vellmar");
  h.Start();
  EXPECT_EQ(h.state.installDir, QStringLiteral("C:\\Games\\Vellmar"));
  EXPECT_EQ(h.ReadConfig("目录", "安装目录"), QStringLiteral("/no/such/dir"));
}

TEST(StartUp, NoRegistryValueLeavesTheDirectoryEmpty) {
  ViewerHarness h;
  // A stored export directory keeps set-up from asking for one; no answer is queued here, so the
  // question would count as cancelled.
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.Start();
  EXPECT_EQ(h.state.installDir, QString());
}

TEST(StartUp, TheRegistryDirectoryIsReachedThroughTheWinePrefix) {
  // The folder name contains a blank, so the path must survive whole from the registry value to
  // the opened pack. Comparing the listed entry name shows that this very pack was loaded through
  // dosdevices/c:.
  ViewerHarness h;
  // The prefix is the registry file's folder: its drive c: holds the game.
  std::filesystem::create_directories(h.dir() / "dosdevices" / "c:" / "Games" / "Vell mar");
  WriteTextPack(h.dir() / "dosdevices" / "c:" / "Games" / "Vell mar" / "Data.zrk",
                {"..\\from\\wine.txt"});
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.WriteRegistryGameDir("C:\\Games\\Vell mar");
  h.Start();
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListNames(), QStringList{"..\\from\\wine.txt"});
}

// Images start checked and sounds unchecked, and a value other than 0 or 1 leaves that default.
// For example "00" isn't "0", so images stay checked, while "1 " is trimmed to "1" and checks
// sounds. " 0" likewise unchecks images, and "yes" leaves sounds off.
TEST(StartUp, OnlyZeroAndOneChangeTheCheckBoxes) {
  struct Case {
    const char* images;  // nullptr: key missing
    const char* sounds;
    bool imagesChecked, soundsChecked;
  } cases[] = {
      {nullptr, nullptr, true, false}, {"0", "1", false, true},     {"1", "0", true, false},
      {"", "", true, false},           {"00", "1 ", true, true},  // values lose blanks
      {"false", "true", true, false},  {" 0", "yes", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.images ? c.images : "(none)") + "/" +
                 (c.sounds ? c.sounds : "(none)"));
    // Each case gets its own harness, and with it an empty folder, so no setting carries over from
    // the case before.
    ViewerHarness h;
    std::string text = "[目录]\r\n保存目录=/tmp\r\n[配置]\r\n";
    // A null pointer leaves the whole line out, whereas "" writes the key with an empty value;
    // both must end in the default.
    if (c.images) text += std::string("预览图片=") + c.images + "\r\n";
    if (c.sounds) text += std::string("试听音效=") + c.sounds + "\r\n";
    h.WriteConfig(text);
    h.Start();
    EXPECT_EQ(h.controls().previewImagesBox->isChecked(), c.imagesChecked);
    EXPECT_EQ(h.controls().playSoundsBox->isChecked(), c.soundsChecked);
  }
}

// Images start on and sounds off, so the first clicks store 0 and 1 and the second clicks store
// the reverse. The last check makes sure that writing these keys keeps the other section intact.
TEST(StartUp, ClickingTheCheckBoxesStoresTheirState) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.Start();
  h.controls().previewImagesBox->click();
  h.controls().playSoundsBox->click();
  EXPECT_EQ(h.ReadConfig("配置", "预览图片"), "0");
  EXPECT_EQ(h.ReadConfig("配置", "试听音效"), "1");
  h.controls().previewImagesBox->click();
  h.controls().playSoundsBox->click();
  EXPECT_EQ(h.ReadConfig("配置", "预览图片"), "1");
  EXPECT_EQ(h.ReadConfig("配置", "试听音效"), "0");
  EXPECT_EQ(h.ReadConfig("目录", "保存目录"), "/tmp");
}

TEST(StartUp, OpensTheRemarksStoreAndShutDownClosesIt) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.Start();
  ASSERT_NE(h.state.remarks(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(h.dir() / "note"));
  // Closing the window must release the store by itself. The harness destructor calls ShutDown
  // again later, so shut-down has to cope with a window that is already closed.
  h.window().close();
  EXPECT_EQ(h.state.remarks(), nullptr);
}

// A `note` that is not a usable remarks database: the user hears so once, naming the file and
// the reason; remark editing is refused with that reason instead of showing a remark that
// would be gone at the next start; and the file is never changed.
TEST(StartUp, AnUnusableRemarksDatabaseIsReportedOnceAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"random bytes",
       [](const std::filesystem::path& p) {
         zrk::Bytes junk(4096);
         // The bytes come from a fixed formula, so a failure repeats exactly. The sequence starts
         // with 0 and 187, which can't be taken for the text header of an SQLite file.
         for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 2654435761u >> 13);
         zrk::test::WriteFile(p, junk);
       }},
      {"a text file",
       [](const std::filesystem::path& p) { zrk::test::WriteFile(p, "a remark\n"); }},
      {"SQLite with other columns",
       [](const std::filesystem::path& p) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
         // This is a valid SQLite file with a table called main, so opening it succeeds and just
         // the columns can give it away.
         ASSERT_EQ(sqlite3_exec(db,
                                "CREATE TABLE main (a TEXT, b TEXT); INSERT INTO main "
                                "VALUES ('x', 'y')",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         // The connection is closed before the caller reads the file, so the bytes kept for
         // comparison are the finished ones.
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerHarness h;
    c.make(h.dir() / "note");
    const zrk::Bytes before = zrk::test::ReadFile(h.dir() / "note");
    // The pack supplies a row to select; without an entry there would be no remark to try to edit.
    WriteTextPack(h.dir() / "Data.zrk", {"..\\a.txt"});
    h.WriteConfig("[目录]\r\n安装目录=" + h.dir().string() + "\r\n保存目录=/tmp\r\n");
    h.Start();
    EXPECT_EQ(h.state.remarks(), nullptr);
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    const QString said = h.prompts.messages[0].text;
    EXPECT_TRUE(said.startsWith(QStringLiteral("备注数据库 ") + h.Path("note") + " 无法使用："))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("这个文件没有被改动"))) << said.toStdString();

    h.ClickLoadAndWait();
    // The start-up message is dropped so that the count of one below stands for the refusal alone.
    h.prompts.messages.clear();
    h.controls().mainList->selectRow(0);
    // This answer is bait: had the editor asked for text, the queue would have been emptied. One
    // answer left over therefore proves that the refusal came before the question.
    h.prompts.QueueInput(QStringLiteral("不会保存"));
    h.window().feature<BrowseFeature>()->remarkEditor()->DoubleClicked(h.controls().mainList, 600);
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_TRUE(h.prompts.messages[0].text.startsWith(QStringLiteral("不能修改备注：备注数据库")));
    EXPECT_EQ(h.prompts.inputAnswers.size(), 1u) << "no remark was asked for";
    EXPECT_EQ(h.MainListText(0, 1), QString());

    // The file is compared after closing, so a write made during shut-down would be caught as
    // well.
    h.window().close();
    EXPECT_EQ(zrk::test::ReadFile(h.dir() / "note"), before);
  }
}

}  // namespace
}  // namespace zrkview::test
