// Double-clicks on the lists: copying a name, and editing, storing and finding again a remark.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/RemarkEditor.h"
#include "core/remarks/RemarksStore.h"
#include "support/QueuedWork.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

// Double-clicks on the entry lists are put to a real window that has loaded a pack of three
// entries. Tests select rows, queue the text the input prompt is to return, and double-click at a
// chosen x, mostly by calling the editor directly. The outcome is read from the lists, the
// recorded prompts, the clipboard and the database file. An answer has to be queued before the
// double-click, since a prompt that finds none counts as cancelled.
class RemarkEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    // The single quote in the second name would end an SQL string literal if it were pasted into a
    // statement, and the third name is not plain ASCII.
    WriteTextPack(gameDir / "Data.zrk", {"..\\data\\a.txt", "..\\it's.png", "..\\图\\c.ini"});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
    // The clipboard is shared by the whole process, so a known text goes in: a test that expects
    // no copy compares with it.
    QApplication::clipboard()->setText("before");
  }

  QTableView* mainList() { return h.controls().mainList; }
  QTableView* resultList() { return h.controls().resultList; }
  RemarkEditor& editor() { return *h.window().feature<BrowseFeature>()->remarkEditor(); }
  void Select(QTableView* list, std::initializer_list<int> rows) {
    list->selectionModel()->clearSelection();
    for (int r : rows)
      list->selectionModel()->select(list->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Rows of table `main` as name=remark, in row-id order.
  QStringList DatabaseRows() {
    QStringList rows;
    sqlite3* db = nullptr;
    // A connection of its own reads what reached the file. sqlite3_open also succeeds on a missing
    // file, so it is the prepare, which needs the table, that shows the database was set up.
    EXPECT_EQ(sqlite3_open((h.dir() / "note").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT 文件名, 备注 FROM main ORDER BY rowid", -1, &st, nullptr),
        SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "=" +
                  QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
};

// 554 is the last x that copies and 555 the first that asks. With rows 2 and 1 selected, both act
// on row 1, the topmost, though row 2 was selected first.
TEST_F(RemarkEditingTest, LeftOfTheRemarkColumnCopiesTheNameAndFromItAsks) {
  Select(mainList(), {2, 1});
  editor().DoubleClicked(mainList(), 554);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("..\\it's.png"));
  EXPECT_TRUE(h.prompts.unanswered.empty());

  editor().DoubleClicked(mainList(), 555);  // no answer queued: cancelled
  ASSERT_EQ(h.prompts.unanswered.size(), 1u);
  EXPECT_EQ(h.prompts.unanswered[0].kind, QStringLiteral("input"));
  EXPECT_EQ(h.prompts.unanswered[0].title, QStringLiteral("请为以下文件输入备注"));
  EXPECT_EQ(h.prompts.unanswered[0].detail, QStringLiteral("..\\it's.png\r\n备注为："));
  EXPECT_EQ(h.prompts.unanswered[0].initial, QString());
  EXPECT_EQ(h.MainListText(1, 1), QString());
  // The list shows the same empty text for no remark and for an empty one; only the empty table
  // proves that the cancel stored nothing.
  EXPECT_TRUE(DatabaseRows().isEmpty());
}

TEST_F(RemarkEditingTest, ARealDoubleClickOnTheRemarkColumnOpensTheDialog) {
  h.window().show();
  h.prompts.QueueInput(QStringLiteral("按键"));
  const QRect cell = mainList()->visualRect(mainList()->model()->index(0, 1));
  QTest::mouseDClick(mainList()->viewport(), Qt::LeftButton, {}, QPoint(600, cell.center().y()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.prompts.inputAnswers.empty(); }, 20000));
  ASSERT_TRUE(RunQueuedWork());
  EXPECT_EQ(h.MainListText(0, 1), QStringLiteral("按键"));
}

TEST_F(RemarkEditingTest, AnEditInTheResultListShowsInBothListsAndIsStoredOnce) {
  // Result rows hold entry indexes counted from 1: row 1 is entry 2, which the main list shows in
  // its own row 1.
  h.window().resultModel()->Append({3, 2});
  resultList()->show();
  Select(resultList(), {1});
  h.prompts.QueueInput(QStringLiteral("作者's 备注"));
  editor().DoubleClicked(resultList(), 600);
  EXPECT_EQ(resultList()->model()->index(1, 1).data().toString(), QStringLiteral("作者's 备注"));
  EXPECT_EQ(h.MainListText(1, 1), QStringLiteral("作者's 备注"));
  EXPECT_EQ(h.state.entries().Remark(2), Gbk("作者's 备注"));

  // Again, now with the stored remark as the initial text: the row is updated, not doubled.
  h.prompts.QueueInput(QString());
  editor().DoubleClicked(resultList(), 600);
  EXPECT_EQ(h.prompts.asked.back().initial, QStringLiteral("作者's 备注"));
  // An accepted empty text is not a cancel: it clears the remark, and the row stays with nothing
  // after the equals sign.
  EXPECT_EQ(DatabaseRows(), QStringList({"..\\it's.png="}));
  h.prompts.QueueInput(QStringLiteral("最终"));
  editor().DoubleClicked(resultList(), 600);
  EXPECT_EQ(DatabaseRows(), QStringList({QStringLiteral("..\\it's.png=最终")}));
}

TEST_F(RemarkEditingTest, ThePanelsRemarkBoxFollowsAnEditAtOnce) {
  h.window().show();
  const QRect cell = mainList()->visualRect(mainList()->model()->index(1, 0));
  QTest::mouseClick(mainList()->viewport(), Qt::LeftButton, {}, cell.center());
  // The panel may fill in after the click, so its name is awaited; the edit below must then reach
  // the remark box without any wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return h.controls().nameBox->text() == QStringLiteral("..\\it's.png"); }, 5000));
  h.prompts.QueueInput(QStringLiteral("新备注"));
  editor().DoubleClicked(mainList(), 600);
  EXPECT_EQ(h.controls().remarkBox->text(), QStringLiteral("新备注"));
  // An edit of another entry leaves the panel on the entry it shows.
  Select(mainList(), {2});
  h.prompts.QueueInput(QStringLiteral("别的"));
  editor().DoubleClicked(mainList(), 600);
  EXPECT_EQ(h.controls().remarkBox->text(), QStringLiteral("新备注"));
}

TEST_F(RemarkEditingTest, ARemarkSurvivesAReloadAndARestart) {
  Select(mainList(), {2});
  h.prompts.QueueInput(QStringLiteral("配置"));
  editor().DoubleClicked(mainList(), 700);
  h.ClickLoadAndWait();
  EXPECT_EQ(h.MainListText(2, 1), QStringLiteral("配置"));

  // A second program run on the same database.
  ViewerHarness again;
  // The second harness has a folder of its own, so it is pointed at the first one's database
  // before it starts.
  again.options.remarksPath = h.Path("note");
  again.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() +
                    "\r\n保存目录=" + again.dir().string() + "\r\n");
  h.window().ShutDown();
  again.Start();
  again.ClickLoadAndWait();
  EXPECT_EQ(again.MainListText(2, 1), QStringLiteral("配置"));
}

TEST_F(RemarkEditingTest, RowsThatNameNoEntryAndLoadsInProgressAreIgnored) {
  // The pack has three entries, so 42 names none, on the asking side (600) as on the copying side
  // (100).
  h.window().resultModel()->Append({42});
  resultList()->show();
  Select(resultList(), {0});
  editor().DoubleClicked(resultList(), 600);
  editor().DoubleClicked(resultList(), 100);
  EXPECT_TRUE(h.prompts.unanswered.empty());
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

  resultList()->hide();
  Select(mainList(), {0});
  // Row 0 is a valid entry, so the busy state alone can stop the prompt here.
  h.state.busy = Busy::Loading;
  editor().DoubleClicked(mainList(), 600);
  h.state.busy = Busy::Idle;
  EXPECT_TRUE(h.prompts.unanswered.empty());
}

TEST_F(RemarkEditingTest, ARemarkGbkCannotHoldIsRefusedNotMangled) {
  Select(mainList(), {0});
  // A first remark is stored so that there is something to lose; GBK has no code for the emoji in
  // the second.
  h.prompts.QueueInput(QStringLiteral("旧"));
  editor().DoubleClicked(mainList(), 600);
  h.prompts.QueueInput(QStringLiteral("表情 😀"));
  editor().DoubleClicked(mainList(), 600);
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.MainListText(0, 1), QStringLiteral("旧"));
  EXPECT_EQ(DatabaseRows(), QStringList({QStringLiteral("..\\data\\a.txt=旧")}));
}

}  // namespace
}  // namespace zrkview::test
