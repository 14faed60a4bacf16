// Find next over the main list and find all into the result list.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "app/Texts.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/FilterBox.h"
#include "browse/Search.h"
#include "core/names/Gbk.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    Pack({"..\\ui\\a.png", "..\\data\\b.txt", "..\\ui\\C.PNG", "..\\ui\\d.png",
          "..\\图\\png说明.txt"});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
  }
  void Pack(const std::vector<std::string>& names) { WriteTextPack(gameDir / "Data.zrk", names); }

  QTableView* mainList() { return h.controls().mainList; }
  QTableView* resultList() { return h.controls().resultList; }
  void Type(const QString& text) { h.controls().searchBox->setText(text); }
  void FindNext() { QTest::mouseClick(h.controls().findNextButton, Qt::LeftButton); }
  // Clicks "查找全部" and waits for the closing status line.
  void FindAllAndWait() {
    QTest::mouseClick(h.controls().findAllButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));
  }
  std::vector<int> SelectedMainRows() {
    std::vector<int> rows;
    for (const QModelIndex& i : mainList()->selectionModel()->selectedRows())
      rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  QStringList ResultRows() {
    QStringList rows;
    QAbstractItemModel* m = resultList()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      rows << m->index(r, 0).data().toString() + "|" + m->index(r, 1).data().toString() + "|" +
                  m->index(r, 2).data().toString();
    return rows;
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
};

TEST_F(SearchTest, FindNextWalksTheHitsThenEndsAndStartsOver) {
  mainList()->setCurrentIndex(mainList()->model()->index(1, 0));
  mainList()->selectionModel()->clearSelection();
  Type("PNG");
  FindNext();  // a new text marks row 0 as well as the first hit, which is row 0
  EXPECT_EQ(SelectedMainRows(), std::vector<int>({0}));
  FindNext();
  EXPECT_EQ(SelectedMainRows(), std::vector<int>({0, 2}));
  FindNext();
  FindNext();  // "png说明" in a GBK name, case folded
  EXPECT_EQ(SelectedMainRows(), std::vector<int>({0, 2, 3, 4}));
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_EQ(mainList()->currentIndex().row(), 1);  // marking never moves the current row

  FindNext();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.prompts.messages[0].text, FIND_END_TEXT);
  EXPECT_EQ(h.prompts.messages[0].caption, FIND_NEXT_CAPTION);
  EXPECT_EQ(h.state.lastFindRow, 0);

  mainList()->selectionModel()->clearSelection();
  FindNext();
  EXPECT_EQ(SelectedMainRows(), std::vector<int>({0}));
  EXPECT_EQ(h.state.lastFindRow, 1);
}

TEST_F(SearchTest, FindNextWithANewTextStartsFromTheTop) {
  Type("txt");
  FindNext();
  EXPECT_EQ(h.state.lastFindRow, 2);
  Type("d.png");
  FindNext();
  EXPECT_EQ(h.state.lastFindRow, 4);
  EXPECT_EQ(SelectedMainRows(), std::vector<int>({0, 1, 3}));
}

TEST_F(SearchTest, FindNextMatchesOnlyOnCharacterBoundaries) {
  // The second byte of 图 (0xCD 0xBC) followed by the first of 说: no text of other
  // characters may match across them.
  Pack({"..\\x\\图说.txt"});
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  Type(QString::fromStdString(zrk::GbkToUtf8Lossy("\xBC\xCB")));
  FindNext();
  EXPECT_EQ(h.state.lastFindRow, 0);
  ASSERT_EQ(h.prompts.messages.size(), 1u);
}

TEST_F(SearchTest, FindAllIsCaseSensitiveAndKeepsTableOrder) {
  Type("png");
  FindAllAndWait();
  EXPECT_FALSE(resultList()->isHidden());
  EXPECT_TRUE(resultList()->isEnabled());
  EXPECT_EQ(ResultRows(), QStringList({"..\\ui\\a.png||1", "..\\ui\\d.png||4",
                                       QStringLiteral("..\\图\\png说明.txt||5")}));
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral(
              "^用时 \\d+ 毫秒  查找到 3 个相关项目 （ˉ﹃ˉ）   如需返回主列表，请清空文本框！$"))
          .match(h.window().Status())
          .hasMatch())
      << h.window().Status().toStdString();

  Type("PNG");
  FindAllAndWait();
  EXPECT_EQ(ResultRows(), QStringList({"..\\ui\\C.PNG||3"}));
  EXPECT_EQ(h.window().ActiveList(), resultList());
}

// Find all over the filter's snapshot of the names (once it is made) finds what a look at
// every name finds: case kept, characters whole, and remarks as they are now.
TEST_F(SearchTest, FindAllFindsTheSameWithOrWithoutTheFiltersSnapshot) {
  Pack({"..\\ui\\a.png", "..\\data\\b.txt", "..\\ui\\C.PNG", "..\\ui\\d.png", "..\\图\\png说明.txt",
        "..\\x\\图说.txt"});
  h.ClickLoadAndWait();
  FilterBox& filter = *h.window().feature<BrowseFeature>()->filterBox();
  const struct {
    QString text;
    QStringList rows;
  } table[] = {
      {"png", {"..\\ui\\a.png||1", "..\\ui\\d.png||4", QStringLiteral("..\\图\\png说明.txt||5")}},
      {"PNG", {"..\\ui\\C.PNG||3"}},
      {QStringLiteral("说"),
       {QStringLiteral("..\\图\\png说明.txt||5"), QStringLiteral("..\\x\\图说.txt||6")}},
      // The second byte of 图 and the first of 说: no character of its own in any name.
      {QString::fromStdString(zrk::GbkToUtf8Lossy("\xBC\xCB")), {}},
      // Set after the snapshot was made, without a word to the filter.
      {QStringLiteral("菜单"), {QStringLiteral("..\\data\\b.txt|菜单背景|2")}},
      {"*.png", {}},
  };
  for (const bool snapshot : {false, true}) {
    SCOPED_TRACE(snapshot ? "with the snapshot" : "without it");
    // The load queued the slices that make the snapshot: once they have run, it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return filter.Snapshot() != nullptr; }, 20000));
    if (!snapshot) filter.TableReplaced();  // drops it until the table changes
    h.state.entries().SetRemark(2, Gbk("菜单背景"));
    for (const auto& row : table) {
      SCOPED_TRACE(row.text.toStdString());
      Type(row.text);
      FindAllAndWait();
      EXPECT_EQ(ResultRows(), row.rows);
    }
    h.state.entries().SetRemark(2, "");
    h.ClickLoadAndWait();
  }
}

TEST_F(SearchTest, FindAllAlsoHitsARemarkAndTheEnterKeyStartsIt) {
  h.state.entries().SetRemark(2, Gbk("菜单背景"));
  Type("菜单");
  QTest::keyClick(h.controls().searchBox, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));
  EXPECT_EQ(ResultRows(), QStringList({QStringLiteral("..\\data\\b.txt|菜单背景|2")}));
}

TEST_F(SearchTest, FindAllDrivesTheProgressBarInSteps) {
  Pack({"..\\a", "..\\b", "..\\c"});
  h.ClickLoadAndWait();
  h.controls().progress->setValue(0);
  QSignalSpy steps(h.controls().progress, &QProgressBar::valueChanged);
  Type("..");
  FindAllAndWait();
  QList<int> values;
  for (const auto& args : steps) values << args.at(0).toInt();
  EXPECT_EQ(values, QList<int>({33, 66, 100}));
}

TEST_F(SearchTest, NoHitsLeavesAnEmptyListAndClearingTheBoxBringsTheMainListBack) {
  Type("nothing like this");
  FindAllAndWait();
  EXPECT_FALSE(resultList()->isHidden());
  EXPECT_EQ(resultList()->model()->rowCount(), 0);
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral(
                      "^用时 \\d+ 毫秒  o\\(︶︿︶\\)o唉 经过我努力的翻阅 还是没找到你想要的东西 "
                      "￣へ￣    如需返回主列表，请清空文本框！$"))
                  .match(h.window().Status())
                  .hasMatch())
      << h.window().Status().toStdString();
  EXPECT_TRUE(h.prompts.messages.empty());

  Type("");
  EXPECT_TRUE(resultList()->isHidden());
  EXPECT_EQ(h.window().Status(), WELCOME_TEXT);
  EXPECT_EQ(h.window().ActiveList(), mainList());
}

TEST_F(SearchTest, FindAllWithAnEmptyBoxOrNoPackDoesNothing) {
  h.window().SetStatus("kept");
  QTest::mouseClick(h.controls().findAllButton, Qt::LeftButton);
  EXPECT_EQ(h.state.busy, Busy::Idle);
  EXPECT_TRUE(resultList()->isHidden());
  EXPECT_EQ(h.window().Status(), QStringLiteral("kept"));

  ViewerHarness fresh;
  fresh.WriteConfig("[目录]\r\n保存目录=" + fresh.dir().string() + "\r\n");
  fresh.Start();
  fresh.controls().searchBox->setText("png");
  QTest::mouseClick(fresh.controls().findAllButton, Qt::LeftButton);
  EXPECT_EQ(fresh.state.busy, Busy::Idle);
  EXPECT_TRUE(fresh.controls().resultList->isHidden());
}

TEST_F(SearchTest, ASecondFindAllAndALoadAreHeldOffWhileOneRuns) {
  Type("png");
  QTest::mouseClick(h.controls().findAllButton, Qt::LeftButton);
  ASSERT_EQ(h.state.busy, Busy::Searching);
  QTest::keyClick(h.controls().searchBox, Qt::Key_Return);  // ignored: no second worker
  QTest::mouseClick(h.controls().loadButton, Qt::LeftButton);
  EXPECT_EQ(h.state.busy, Busy::Searching);  // the load did not start
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));
  EXPECT_EQ(resultList()->model()->rowCount(), 3);
}

TEST_F(SearchTest, TheWorkerSearchesTheTableAsItWasWhenItStarted) {
  Type("png");
  QTest::mouseClick(h.controls().findAllButton, Qt::LeftButton);
  // Edits made while it runs change neither the text it looks for nor the remarks it reads.
  h.controls().searchBox->setText("txt");
  h.state.entries().SetRemark(2, "png");
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));
  EXPECT_EQ(resultList()->model()->rowCount(), 3);
}

}  // namespace
}  // namespace zrkview::test
