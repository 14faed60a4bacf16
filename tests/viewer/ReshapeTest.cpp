// Deleting, renaming and compacting from the window: the lists, the patch list and the
// remarks follow the new table, and the file matches it.
#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <random>

#include "app/AppState.h"
#include "core/remarks/RemarksStore.h"
#include "edit/ReshapeFeature.h"
#include "patch/PatchFeature.h"
#include "patch/PatchWindow.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

// Delete, rename and compact are triggered through the window's actions, and memory and disk must
// agree afterwards. The fixture writes and loads a pack of six small entries; a test then selects
// rows, queues the answers to the coming prompts and triggers an action, and
// ExpectPackMatchesTable holds the loaded table against the file. Entries count from 1 and rows
// from 0, so entry n sits in row n - 1. A subclass loads 40,000 entries instead, whose deletes go
// on after the action returns, so results are read once the state is idle again.
class ReshapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    // Entry i + 1 is named e<i>: entry 4 is e3.txt, shown in row 3, with "content 3" as its body.
    for (int i = 0; i < 6; ++i)
      entries.emplace_back("..\\data\\e" + std::to_string(i) + ".txt",
                           ToBytes("content " + std::to_string(i)));
    zrk::test::WritePackFile(PackPath(), entries);
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    h.Start();
    h.ClickLoadAndWait();
    // A load leaves a message of its own; cleared so that tests can count only theirs.
    h.prompts.messages.clear();
  }
  std::filesystem::path PackPath() const { return gameDir / "Data.zrk"; }
  void SelectMainRows(std::initializer_list<int> rows) {
    QTableView* list = h.controls().mainList;
    list->selectionModel()->clearSelection();
    for (int row : rows)
      list->selectionModel()->select(list->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void ExpectPackMatchesTable() {
    zrk::test::ExpectTableMatchesFile(h.state.entries(), PackPath());
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
  // What the pack was written from. Commands on the window do not change it, so entries[5] is
  // still e5 after a delete has moved that entry.
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
};

TEST_F(ReshapeTest, DeleteAsksWithTheCountThenTheListsAndThePatchListFollow) {
  // The patch list names entries 2, 4 and 6 by index.
  SelectMainRows({1, 3, 5});
  h.controls().makePatchAction->trigger();
  PatchWindow* patch = h.window().feature<PatchFeature>()->window();
  ASSERT_TRUE(patch);
  ASSERT_EQ(patch->RowCount(), 3);

  // Rows 0 and 3 are entries 1 and 4. Only entry 4 is in the patch list, so one line has to go and
  // the others have to be renumbered.
  SelectMainRows({0, 3});
  h.prompts.QueueConfirm(false);
  h.controls().deleteAction->trigger();
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_TRUE(h.prompts.asked[0].detail.contains(QStringLiteral("2 个文件")));
  EXPECT_EQ(h.state.entries().Size(), 6u) << "no means nothing is deleted";

  // The refusal left the selection in place, so the same two rows are deleted now without being
  // selected again.
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  EXPECT_EQ(h.MainListNames(), (QStringList{"..\\data\\e1.txt", "..\\data\\e2.txt",
                                            "..\\data\\e4.txt", "..\\data\\e5.txt"}));
  ExpectPackMatchesTable();
  // Entry 4 went; 2 and 6 moved down to 1 and 4.
  ASSERT_EQ(patch->RowCount(), 2);
  EXPECT_EQ(patch->RowText(0, 2), "1");
  EXPECT_EQ(patch->RowText(1, 2), "4");
  // A second, read-only handle reads the file itself, not the window's pack. Old entry 6 is now
  // entry 4, since two entries before it went, and must still have its own body.
  auto reread = zrk::Pack::Open(PackPath().string(), zrk::OpenMode::ReadOnly);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*(*reread)->ReadContent(4), entries[5].second);
}

TEST_F(ReshapeTest, RenameTakesTheRemarkAlongAndRefusesATakenName) {
  ASSERT_TRUE(h.state.remarks());
  ASSERT_TRUE(h.state.remarks()->SaveRemark("..\\data\\e2.txt", Gbk("说明")).ok());
  // The remark went straight into the store, so the table has to be loaded again to show it.
  h.ClickLoadAndWait();
  h.prompts.messages.clear();

  SelectMainRows({2});
  // Lower-cased, the name is taken by row 1: the prompt comes back with the text as typed.
  h.prompts.QueueInput(QStringLiteral("..\\data\\E1.txt"));
  h.prompts.QueueInput(QStringLiteral("..\\data\\新名.TXT"));
  // One trigger uses up both answers: after the refused name, the same command asks again.
  h.controls().renameAction->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("“..\\data\\e1.txt”")));
  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_EQ(h.prompts.asked[0].initial, QStringLiteral("..\\data\\e2.txt"));
  EXPECT_EQ(h.prompts.asked[1].initial, QStringLiteral("..\\data\\E1.txt"));
  // The name as stored is said, lower-cased.
  EXPECT_TRUE(h.window().Status().contains(QStringLiteral("..\\data\\新名.txt")));
  EXPECT_EQ(h.MainListText(2, 0), QStringLiteral("..\\data\\新名.txt"));
  EXPECT_EQ(h.MainListText(2, 1), QStringLiteral("说明"));
  ExpectPackMatchesTable();
  EXPECT_EQ(h.state.remarks()->LookupRemark(Gbk("..\\data\\新名.txt")), Gbk("说明"));
  // value_or makes a missing row and an empty remark pass alike; what counts is that the old name
  // no longer yields the text.
  EXPECT_FALSE(h.state.remarks()->LookupRemark("..\\data\\e2.txt").value_or("").size());
}

TEST_F(ReshapeTest, RenameOnAFolderRowRenamesEveryEntryBelowItInOneWrite) {
  ASSERT_TRUE(h.state.remarks()->SaveRemark("..\\data\\e2.txt", Gbk("说明")).ok());
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  h.controls().folderViewAction->trigger();
  QTableView* list = h.controls().folderList;
  ASSERT_EQ(list->model()->index(0, 0).data().toString(), "data");
  auto chooseFirstRow = [&] {
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };

  // A name with a separator is refused, and said so.
  chooseFirstRow();
  h.prompts.QueueInput(QStringLiteral("a\\b"));
  h.controls().renameAction->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_EQ(h.state.entries().Name(1), "..\\data\\e0.txt");

  chooseFirstRow();
  h.prompts.QueueInput(QStringLiteral("Assets"));
  h.controls().renameAction->trigger();
  // Still the one message from the refused name: the accepted rename adds none.
  EXPECT_EQ(h.prompts.messages.size(), 1u) << h.prompts.messages.back().text.toStdString();
  for (size_t i = 1; i <= 6; ++i)
    EXPECT_EQ(h.state.entries().Name(i), "..\\assets\\e" + std::to_string(i - 1) + ".txt");
  ExpectPackMatchesTable();
  EXPECT_EQ(h.state.remarks()->LookupRemark("..\\assets\\e2.txt"), Gbk("说明"));
  EXPECT_FALSE(h.state.remarks()->LookupRemark("..\\data\\e2.txt").value_or("").size());
  QTest::qWait(0);  // the folder view takes the change in once idle
  EXPECT_EQ(list->model()->rowCount(), 1);
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "assets");
}

// A table of 40,000 entries, large enough to have its entries removed on a worker.
class LargeReshapeTest : public ReshapeTest {
 protected:
  void LoadLarge() {
    // SetUp has already put its six entries here; left in, they would shift every index used
    // below.
    entries.clear();
    for (int i = 0; i < 40000; ++i)
      entries.emplace_back("..\\d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".txt",
                           ToBytes(std::to_string(i)));
    zrk::test::WritePackFile(PackPath(), entries);
    // The remark of entry 30,003, which moves down with it.
    ASSERT_TRUE(h.state.remarks()->SaveRemark(entries[30002].first, Gbk("说明")).ok());
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
  }
};

TEST_F(LargeReshapeTest, ADeleteRunsOnAWorkerAndTheListsFollowOnceItIsDone) {
  // An ASSERT inside LoadLarge returns only from LoadLarge, so the test has to stop itself if the
  // loading failed.
  ASSERT_NO_FATAL_FAILURE(LoadLarge());
  SelectMainRows({100, 30000});  // entries 101 and 30,001
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  // The window answers meanwhile, showing the table as it was; commands wait.
  EXPECT_TRUE(h.window().feature<ReshapeFeature>()->Removing());
  EXPECT_EQ(h.state.busy, Busy::Loading);
  EXPECT_EQ(h.state.entries().Size(), 40000u);
  h.controls().renameAction->trigger();
  ASSERT_EQ(h.prompts.messages.size(), 1u) << "a second command is held off";
  h.prompts.messages.clear();

  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 30000));
  // The message about the held-off rename was cleared above; the finished delete reports in the
  // status line instead.
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_TRUE(
      h.window().Status().contains(QStringLiteral("已删除 2 个文件，数据包现有 39998 个文件")))
      << h.window().Status().toStdString();
  ASSERT_EQ(h.controls().mainList->model()->rowCount(), 39998);
  // Rows before the first deleted one stay, rows between the two move up by one, and later rows by
  // two: f101 goes from row 101 to 100, f30001 from 30001 to 29999, and f30002 from 30002 to 30000
  // together with its remark.
  EXPECT_EQ(h.MainListText(99, 0), QStringLiteral("..\\d1\\f99.txt"));
  EXPECT_EQ(h.MainListText(100, 0), QStringLiteral("..\\d3\\f101.txt"));
  EXPECT_EQ(h.MainListText(29999, 0), QStringLiteral("..\\d6\\f30001.txt"));
  EXPECT_EQ(h.MainListText(30000, 0), QStringLiteral("..\\d0\\f30002.txt"));
  EXPECT_EQ(h.MainListText(30000, 1), QStringLiteral("说明"));
  ExpectPackMatchesTable();
  // The window's table is the file's: the next write goes through.
  EXPECT_TRUE(h.state.pack()->CheckUnchanged().ok());
  EXPECT_EQ(*h.state.pack()->ReadContent(39998), ToBytes("39999"));
  // A second delete starts from the table the first one left, so it would fail or hit the wrong
  // entry if the two had drifted apart.
  SelectMainRows({0});
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 30000));
  EXPECT_EQ(h.state.entries().Size(), 39997u);
  EXPECT_EQ(h.MainListText(0, 0), QStringLiteral("..\\d1\\f1.txt"));
  ExpectPackMatchesTable();
}

TEST_F(LargeReshapeTest, ADeleteAfterAnotherProgramsWriteDeletesNothing) {
  ASSERT_NO_FATAL_FAILURE(LoadLarge());
  {
    // Another program removes the first entry: every index the window shows is one off.
    auto other = zrk::Pack::Open(PackPath().string());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->RemoveEntries({1}).ok());
  }
  // Taken after the other program's write, so that an equal file later means the window's own
  // delete wrote nothing.
  const zrk::Bytes before = zrk::test::ReadFile(PackPath());
  // Row 100 is entry 101, f100, in the window, but in the file entry 101 is now f101. A delete by
  // index alone would remove the wrong entry.
  SelectMainRows({100});
  h.prompts.QueueConfirm(true);   // the delete
  h.prompts.QueueConfirm(false);  // no reload now
  h.controls().deleteAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 30000));
  // The first question is the delete itself; the second reports the failure and offers the reload
  // that is declined here.
  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_TRUE(h.prompts.asked[1].detail.contains(QStringLiteral("删除失败，数据包没有改变")))
      << h.prompts.asked[1].detail.toStdString();
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), before);
  EXPECT_EQ(h.state.entries().Size(), 40000u) << "the list still shows what it showed";
  EXPECT_EQ(h.MainListText(100, 0), QStringLiteral("..\\d2\\f100.txt"));
}

TEST_F(ReshapeTest, CompactShrinksThePackAndLoadsItAgainOrStopsWithNothingChanged) {
  // Large bodies that do not compress, replaced once: a third of the file is unused.
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, zrk::Bytes>> big;
  for (int i = 0; i < 6; ++i) {
    zrk::Bytes b(4 << 20);
    for (auto& x : b) x = uint8_t(rng());
    big.emplace_back("..\\big\\b" + std::to_string(i), std::move(b));
  }
  zrk::test::WritePackFile(PackPath(), big);
  {
    auto pack = zrk::Pack::Open(PackPath().string());
    ASSERT_TRUE(pack.ok());
    // Bodies in big count from 0 and entries from 1, so entry 1 takes the body of b1, entry 2 that
    // of b2 and entry 3 that of b3: each gets new content, and three old bodies fall out of use.
    for (size_t i = 1; i <= 3; ++i) ASSERT_TRUE((*pack)->RewriteEntryBody(i, big[i].second).ok());
  }
  h.ClickLoadAndWait();
  h.prompts.messages.clear();
  const zrk::Bytes before = zrk::test::ReadFile(PackPath());
  auto* feature = h.window().feature<ReshapeFeature>();

  // It first says what it can free, and asks.
  h.prompts.QueueConfirm(true);
  h.controls().compactAction->trigger();
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  // About 12 MB: three bodies of 4 MiB, stored once more each.
  EXPECT_TRUE(h.prompts.asked[0].detail.contains(QStringLiteral("12.0 MB（12,5")))
      << h.prompts.asked[0].detail.toStdString();
  // The dialog is still there after the trigger has returned, so the work goes on while the test
  // runs and can be stopped.
  ASSERT_TRUE(feature->progressDialog());
  // The stop button.
  QTest::mouseClick(feature->progressDialog()->findChild<QPushButton*>(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("已停止")));
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), before);

  h.prompts.messages.clear();
  h.prompts.QueueConfirm(true);
  h.controls().compactAction->trigger();
  // Idle alone would not show that the command got as far as its closing message, so both are
  // awaited.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !h.prompts.messages.empty() && h.state.busy == Busy::Idle; }, 30000));
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("整理完成")));
  // Six of nine stored bodies remain, about 24 of 36 MiB. That is two thirds, so the limit of
  // three quarters leaves a margin for the table.
  EXPECT_LT(std::filesystem::file_size(PackPath()), before.size() * 3 / 4);
  ExpectPackMatchesTable();
  ASSERT_TRUE(h.state.pack()->CheckUnchanged().ok()) << "the new file was loaded";
  EXPECT_EQ(*h.state.pack()->ReadContent(2), big[2].second);  // entries 1-3 took bodies 1-3

  // Once compact, there is nothing to free: it says so and writes nothing.
  h.prompts.messages.clear();
  const zrk::Bytes compact = zrk::test::ReadFile(PackPath());
  // No answer is queued, as no question is expected: the command ends with its message.
  h.controls().compactAction->trigger();
  EXPECT_FALSE(feature->progressDialog());
  ASSERT_EQ(h.prompts.messages.size(), 1u);
  EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("没有不用的字节")));
  EXPECT_EQ(zrk::test::ReadFile(PackPath()), compact);
}

}  // namespace
}  // namespace zrkview::test
