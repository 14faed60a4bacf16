// "用默认程序打开": the entry goes to a private file that the desktop opens, and a save of that
// file by the other program is put back into the pack after one question.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include "app/SessionFolder.h"
#include "browse/BrowseFeature.h"
#include "browse/FolderView.h"
#include "core/names/FolderIndex.h"
#include "edit/EditFeature.h"
#include "edit/OpenWith.h"
#include "edit/TextEditorWindow.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

class OpenWithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    entries = {
        {"..\\cfg\\a.ini", ToBytes("[a]\r\nx=1\r\n")},
        {"..\\data\\pic.png", ToBytes("png bytes")},
    };
    zrk::test::WritePackFile(PackPath(), entries);
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    // Another program's write is left behind in the table, to see what a command does
    // with it.
    h.options.watchPack = false;
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
    openWith().SetQuietTime(50);
  }

  std::filesystem::path PackPath() const { return gameDir / "Data.zrk"; }
  OpenWith& openWith() { return *h.window().feature<EditFeature>()->openWith(); }
  zrk::Bytes Content(size_t index) { return zrk::test::ContentOf(*h.state.pack(), index); }
  size_t Questions() const {
    size_t n = 0;
    for (const auto& a : h.prompts.asked) n += a.kind == QStringLiteral("confirm");
    return n;
  }

  // Opens main-list row `row` with the default program; the path of the file handed over.
  std::filesystem::path Open(int row) {
    QTableView* list = h.controls().mainList;
    list->selectionModel()->clearSelection();
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const size_t before = h.openedFiles.size();
    h.controls().openWithAction->trigger();
    if (h.openedFiles.size() != before + 1) return {};
    return h.openedFiles.back().toLocalFile().toStdString();
  }
  // Waits until `count` questions were asked, then a while longer for any that should not come.
  void WaitForQuestions(size_t count) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Questions() >= count; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(Questions(), count);
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
};

TEST_F(OpenWithTest, ASavedFileIsPutBackAfterOneQuestion) {
  const auto file = Open(0);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.filename(), "a.ini");
  EXPECT_EQ(zrk::test::ReadFile(file), entries[0].second);
  EXPECT_TRUE(QString::fromStdString(file.string()).startsWith(h.window().sessionFolder().Path()));
  QTest::qWait(200);
  EXPECT_EQ(Questions(), 0u);  // opening alone asks nothing

  // One save made of several writes in quick succession asks once, and "yes" replaces the
  // entry as "替换" does.
  h.prompts.QueueConfirm(true);
  zrk::test::WriteFile(file, "[a]\r\n");
  zrk::test::WriteFile(file, "[a]\r\nx=2");
  zrk::test::WriteFile(file, "[a]\r\nx=2\r\n");
  WaitForQuestions(1);
  EXPECT_TRUE(h.prompts.asked.back().detail.contains(QStringLiteral("..\\cfg\\a.ini")));
  EXPECT_EQ(Content(1), ToBytes("[a]\r\nx=2\r\n"));
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{REPLACED_TEXT});
  zrk::test::ExpectTableMatchesFile(h.state.entries(), PackPath());

  // A later save, written beside and renamed over the file as many editors do, asks again;
  // "no" leaves the pack alone, and writing the same content again asks nothing.
  const zrk::Bytes pack = zrk::test::ReadFile(PackPath());
  h.prompts.QueueConfirm(false);
  zrk::test::WriteFile(file.parent_path() / ".a.ini.swp", "[a]\r\nx=3\r\n");
  std::filesystem::rename(file.parent_path() / ".a.ini.swp", file);
  WaitForQuestions(2);
  zrk::test::WriteFile(file, "[a]\r\nx=3\r\n");
  QTest::qWait(300);
  EXPECT_EQ(Questions(), 2u);
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), pack);

  // The watch survived the rename: the next save is seen too.
  h.prompts.QueueConfirm(true);
  zrk::test::WriteFile(file, "[a]\r\nx=4\r\n");
  WaitForQuestions(3);
  EXPECT_EQ(Content(1), ToBytes("[a]\r\nx=4\r\n"));
  EXPECT_TRUE(h.prompts.unanswered.empty());

  // The files go when the viewer closes.
  h.window().ShutDown();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(OpenWithTest, APackChangedByAnotherProgramIsNotWritten) {
  const auto file = Open(1);
  ASSERT_FALSE(file.empty());
  {
    auto other = zrk::Pack::Open(PackPath().string());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->AppendEntry("..\\cli\\one", ToBytes("one")).ok());
  }
  const zrk::Bytes pack = zrk::test::ReadFile(PackPath());
  h.prompts.QueueConfirm(true);   // put it back
  h.prompts.QueueConfirm(false);  // not loaded again at once
  zrk::test::WriteFile(file, "new png");
  WaitForQuestions(2);
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_TRUE(h.prompts.asked.back().detail.contains(QStringLiteral("其他程序")));
  EXPECT_FALSE(h.prompts.asked.back().detail.contains(QStringLiteral("成功")));
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), pack);
  EXPECT_TRUE(h.window().Status().contains(QStringLiteral("重新载入")));

  // Once loaded again, the next save finds the entry by its name and goes in.
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  h.prompts.QueueConfirm(true);
  zrk::test::WriteFile(file, "newer png");
  WaitForQuestions(3);
  EXPECT_EQ(zrk::test::ContentOf(*h.state.pack(), h.state.entries().Find("..\\data\\pic.png")),
            ToBytes("newer png"));
}

TEST_F(OpenWithTest, AFileOpenedBeforeARenameGoesBackToTheRenamedEntry) {
  const auto file = Open(0);
  ASSERT_FALSE(file.empty());
  h.prompts.QueueInput(QStringLiteral("..\\cfg\\renamed.ini"));
  h.controls().renameAction->trigger();
  ASSERT_EQ(h.state.entries().Name(1), "..\\cfg\\renamed.ini");

  h.prompts.QueueConfirm(true);
  zrk::test::WriteFile(file, "[a]\r\nx=9\r\n");
  WaitForQuestions(1);
  EXPECT_TRUE(h.prompts.asked.back().detail.contains(QStringLiteral("..\\cfg\\renamed.ini")));
  EXPECT_EQ(h.prompts.MessageTexts(), QStringList{REPLACED_TEXT});
  EXPECT_EQ(Content(1), ToBytes("[a]\r\nx=9\r\n"));
  zrk::test::ExpectTableMatchesFile(h.state.entries(), PackPath());
}

// The same when the entry's folder is renamed in the folder view.
TEST_F(OpenWithTest, AFileOpenedBeforeAFolderRenameGoesBackToTheRenamedEntry) {
  const auto file = Open(0);
  ASSERT_FALSE(file.empty());
  MainControls& c = h.controls();
  c.folderViewAction->trigger();
  FolderView& folders = *h.window().feature<BrowseFeature>()->folderView();
  folders.OpenFolder(zrk::FolderIndex::ROOT);
  QTableView* list = c.folderList;
  int cfg = -1;
  for (int r = 0; r < list->model()->rowCount(); ++r)
    if (list->model()->index(r, 0).data().toString() == QStringLiteral("cfg")) cfg = r;
  ASSERT_GE(cfg, 0);
  list->selectionModel()->setCurrentIndex(
      list->model()->index(cfg, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  h.prompts.QueueInput(QStringLiteral("conf"));
  c.renameAction->trigger();
  ASSERT_EQ(h.state.entries().Name(1), "..\\conf\\a.ini");

  h.prompts.QueueConfirm(true);
  zrk::test::WriteFile(file, "[a]\r\nx=7\r\n");
  WaitForQuestions(1);
  EXPECT_TRUE(h.prompts.asked.back().detail.contains(QStringLiteral("..\\conf\\a.ini")));
  EXPECT_EQ(Content(1), ToBytes("[a]\r\nx=7\r\n"));
  zrk::test::ExpectTableMatchesFile(h.state.entries(), PackPath());
}

TEST_F(OpenWithTest, WithoutAProgramTheUserIsToldWhereTheFileIs) {
  h.openFileWorks = false;
  const auto file = Open(1);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(
      QDir::toNativeSeparators(QString::fromStdString(file.string()))));
  EXPECT_EQ(zrk::test::ReadFile(file), entries[1].second);
}

TEST_F(OpenWithTest, ANameThatWouldEscapeIsNotOpened) {
  zrk::test::WritePackFile(PackPath(), {{"..\\..\\up.txt", ToBytes("up")}});
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  EXPECT_TRUE(Open(0).empty());
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("无法打开")));
  EXPECT_FALSE(std::filesystem::exists(h.dir() / "temp" / "up.txt"));
}

TEST(SessionFolder, AFolderLeftByACrashedViewerIsClearedAtTheNextStart) {
  zrk::test::TempDir tmp;
  const QString base = QString::fromStdString(tmp.path().string());
  QString live, dead;
  {
    SessionFolder running(base);
    live = running.NewFolder(QStringLiteral("x-"));
    ASSERT_FALSE(live.isEmpty());
    // A folder whose lock nobody holds, as a viewer killed mid-session leaves it.
    dead = base + QStringLiteral("/session-1-dead00");
    QDir().mkpath(dead + "/open-1");
    zrk::test::WriteFile(tmp.path() / "session-1-dead00" / ".lock", "");
    zrk::test::WriteFile(tmp.path() / "session-1-dead00" / "open-1" / "a.txt", "left");
    SessionFolder::ClearStale(base);
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_FALSE(QFileInfo::exists(dead));
  }
  EXPECT_FALSE(QFileInfo::exists(live));
}

}  // namespace
}  // namespace zrkview::test
