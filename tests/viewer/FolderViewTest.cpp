// Browsing by folders, the filter box and the text and hex previews, through the real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "browse/BrowseFeature.h"
#include "browse/EntryPreviewText.h"
#include "browse/FilterBox.h"
#include "browse/FolderModels.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "browse/Selection.h"
#include "core/base/Bytes.h"
#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "core/text/TextPreview.h"
#include "export/ExportFeature.h"
#include "preview/ImagePreview.h"
#include "preview/PreviewFeature.h"
#include "support/QueuedWork.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

namespace fs = std::filesystem;
using zrk::test::ToBytes;

// Everything an index says about a table, by folder path: each folder with its depth, counts
// and sizes, its entries and file names, and its subfolders in their order.
std::string Describe(const zrk::FolderIndex& index, const zrk::EntryTable& table) {
  std::string out = std::to_string(index.EntryCount()) + " entries\n";
  std::vector<uint32_t> todo{zrk::FolderIndex::ROOT};
  while (!todo.empty()) {
    const uint32_t f = todo.back();
    todo.pop_back();
    out += "[" + index.Path(f) + "] " + std::to_string(index.Depth(f)) + " " +
           std::to_string(index.TotalEntries(f)) + " " + std::to_string(index.TotalSize(f)) + " " +
           std::to_string(index.TotalStored(f)) + ":";
    for (const uint32_t e : index.Entries(f))
      out += " " + std::to_string(e) + "=" + std::string(index.LeafName(table, e));
    const auto children = index.Children(f);
    for (const uint32_t c : children) out += " <" + std::string(index.Name(c)) + ">";
    out += "\n";
    for (size_t k = children.size(); k-- > 0;) todo.push_back(children[k]);
  }
  for (size_t e = 1; e <= index.EntryCount(); ++e)
    if (index.FindPath(index.Path(index.FolderOf(e))) != index.FolderOf(e))
      out += "entry " + std::to_string(e) + " lies in a folder its path does not find\n";
  return out;
}

class FolderViewTest : public ::testing::Test {
 protected:
  void Open(const std::vector<std::pair<std::string, zrk::Bytes>>& entries,
            const std::string& extraConfig = {}) {
    gameDir = h.dir() / "game";
    fs::create_directories(gameDir);
    zrk::test::WritePackFile(gameDir / "Data.zrk", entries);
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() +
                  "\r\n保存目录=" + (h.dir() / "out").string() + "\r\n" + extraConfig);
    h.Start();
    h.ClickLoadAndWait();
    h.prompts.messages.clear();
    h.prompts.asked.clear();
  }
  void OpenSample(const std::string& extraConfig = {}) {
    Open({{"..\\data\\ui\\file10.png", ToBytes("p10")},
          {"..\\data\\ui\\file2.png", ToBytes("p2")},
          {"..\\data\\a.txt", ToBytes("a")},
          {"..\\sound\\b.ogg", ToBytes("b")},
          {"..\\top.ini", ToBytes("t")}},
         extraConfig);
  }
  FolderView& folders() { return *h.window().feature<BrowseFeature>()->folderView(); }
  QTableView* list() { return h.controls().folderList; }
  // The names the contents list shows, in order.
  QStringList Rows() {
    QStringList rows;
    for (int r = 0; r < list()->model()->rowCount(); ++r)
      rows << list()->model()->index(r, 0).data().toString();
    return rows;
  }
  int RowNamed(const QString& name) { return Rows().indexOf(name); }
  void Choose(std::initializer_list<QString> names) {
    list()->selectionModel()->clearSelection();
    for (const QString& name : names) {
      const QModelIndex i = list()->model()->index(RowNamed(name), 0);
      list()->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(list(), Qt::Key(key), mods);
  }
  void TurnOn() { h.controls().folderViewAction->trigger(); }

  ViewerHarness h;
  fs::path gameDir;
};

TEST_F(FolderViewTest, ShowsTheFoldersAndWalksThemByKey) {
  OpenSample();
  TurnOn();
  EXPECT_TRUE(folders().IsOn());
  EXPECT_FALSE(h.controls().folderView->isHidden());
  EXPECT_TRUE(h.controls().mainList->isHidden());
  EXPECT_EQ(h.ReadConfig("配置", "按文件夹浏览"), "1");
  EXPECT_EQ(Rows(), (QStringList{"data", "sound", "top.ini"}));
  EXPECT_EQ(h.controls().pathBar->text(), "\\");

  // The tree: the pack at the top, each folder with its count and size.
  QAbstractItemModel* tree = h.controls().folderTree->model();
  const QModelIndex root = tree->index(0, 0);
  EXPECT_EQ(root.data().toString(), "Data.zrk");
  EXPECT_EQ(tree->index(0, 1).data().toString(), "5");
  EXPECT_EQ(tree->index(0, 1, root).data().toString(), "3");  // data

  list()->setCurrentIndex(list()->model()->index(RowNamed("data"), 0));
  Key(Qt::Key_Return);
  EXPECT_EQ(h.controls().pathBar->text(), "\\data");
  EXPECT_EQ(Rows(), (QStringList{"ui", "a.txt"}));
  list()->setCurrentIndex(list()->model()->index(0, 0));
  Key(Qt::Key_Return);
  EXPECT_EQ(Rows(), (QStringList{"file2.png", "file10.png"}));  // natural order
  Key(Qt::Key_Backspace);
  EXPECT_EQ(h.controls().pathBar->text(), "\\data");
  EXPECT_TRUE(list()->selectionModel()->isRowSelected(RowNamed("ui"), {}))
      << "the folder left is chosen";
  Key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(h.controls().pathBar->text(), "\\");

  h.controls().pathBar->setText("data/ui");
  QTest::keyClick(h.controls().pathBar, Qt::Key_Return);
  EXPECT_EQ(Rows(), (QStringList{"file2.png", "file10.png"}));
  h.controls().pathBar->setText("no/such");
  QTest::keyClick(h.controls().pathBar, Qt::Key_Return);
  EXPECT_EQ(h.controls().pathBar->text(), "\\data\\ui");
  EXPECT_TRUE(h.window().Status().contains("\\no\\such")) << "a wrong path is said to be wrong";

  // Sorted by size, largest first: file10's three bytes before file2's two.
  list()->sortByColumn(FolderContentsModel::SIZE, Qt::DescendingOrder);
  EXPECT_EQ(Rows(), (QStringList{"file10.png", "file2.png"}));

  // Off brings back the main list as it was; the setting is kept for the next start.
  TurnOn();
  EXPECT_FALSE(folders().IsOn());
  EXPECT_FALSE(h.controls().mainList->isHidden());
  EXPECT_EQ(h.MainListNames().size(), 5);
  EXPECT_EQ(h.ReadConfig("配置", "按文件夹浏览"), "0");
}

TEST_F(FolderViewTest, RemembersTheViewAcrossStarts) {
  OpenSample("[配置]\r\n按文件夹浏览=1\r\n");
  EXPECT_TRUE(folders().IsOn());
  EXPECT_TRUE(h.controls().folderViewAction->isChecked());
  EXPECT_EQ(Rows(), (QStringList{"data", "sound", "top.ini"}));
}

TEST_F(FolderViewTest, ChosenRowsDriveTheSameCommands) {
  OpenSample();
  TurnOn();
  folders().OpenFolder(folders().index()->FindPath("data"));

  // The property panel and copying a name follow the chosen entry.
  list()->setCurrentIndex(list()->model()->index(RowNamed("a.txt"), 0));
  QTest::qWait(0);
  EXPECT_EQ(h.controls().nameBox->text(), "..\\data\\a.txt");
  h.controls().copyNameAction->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "..\\data\\a.txt");

  // A chosen folder exports everything under it with its tree, even by "导出".
  auto* exporter = h.window().feature<ExportFeature>();
  Choose({"ui"});
  QSignalSpy finished(exporter, &ExportFeature::RunFinished);
  h.controls().exportAction->trigger();
  if (exporter->Running()) {
    ASSERT_TRUE(finished.wait(30000));
  }
  EXPECT_TRUE(fs::exists(h.dir() / "out" / "data" / "ui" / "file2.png"));
  EXPECT_TRUE(fs::exists(h.dir() / "out" / "data" / "ui" / "file10.png"));
  EXPECT_FALSE(fs::exists(h.dir() / "out" / "data" / "a.txt"));

  // Deleting a folder asks once with the count, and every list follows.
  Choose({"ui"});
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_TRUE(h.prompts.asked[0].detail.contains("2 个文件"))
      << h.prompts.asked[0].detail.toStdString();
  EXPECT_TRUE(h.prompts.asked[0].detail.contains("“..\\data\\ui\\”"))
      << "the folder is named: " << h.prompts.asked[0].detail.toStdString();
  EXPECT_EQ(h.state.entries().Size(), 3u);
  EXPECT_EQ(h.controls().pathBar->text(), "\\data") << "the open folder stays open";
  EXPECT_EQ(Rows(), (QStringList{"a.txt"}));
  folders().SetOn(false);
  EXPECT_EQ(h.MainListNames(), (QStringList{"..\\data\\a.txt", "..\\sound\\b.ogg", "..\\top.ini"}));
}

TEST_F(FolderViewTest, KeepsTheOpenFolderAndChoiceAfterAWrite) {
  OpenSample();
  TurnOn();
  folders().OpenFolder(folders().index()->FindPath("data\\ui"));
  Choose({"file10.png"});
  // A write elsewhere (an entry appended) builds the tree again.
  h.prompts.QueueOpenFile(QString::fromStdString((h.dir() / "Config.ini").string()));
  h.prompts.QueueInput(QStringLiteral("..\\new\\c.ini"));
  h.controls().addFileAction->trigger();
  ASSERT_EQ(h.state.entries().Size(), 6u);
  QTest::qWait(0);  // taken in once the window is idle
  EXPECT_EQ(h.controls().pathBar->text(), "\\data\\ui");
  EXPECT_TRUE(list()->selectionModel()->isRowSelected(RowNamed("file10.png"), {}));
  folders().OpenFolder(0);
  EXPECT_EQ(Rows(), (QStringList{"data", "new", "sound", "top.ini"}));
}

TEST_F(FolderViewTest, ADeleteLeavesNoOtherRowChosen) {
  OpenSample();
  TurnOn();
  folders().OpenFolder(folders().index()->FindPath("data\\ui"));
  // Entry 1 goes: entry 2 (file2.png) takes its index, but not its place in the choice.
  Choose({"file10.png"});
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  ASSERT_EQ(h.state.entries().Size(), 4u);
  EXPECT_EQ(Rows(), (QStringList{"file2.png"}));
  EXPECT_TRUE(list()->selectionModel()->selectedRows().isEmpty());
  EXPECT_TRUE(h.window().SelectedEntries().empty());
}

TEST_F(FolderViewTest, LoadingAnotherPackDropsTheOldFoldersAtOnce) {
  OpenSample();
  TurnOn();
  folders().OpenFolder(folders().index()->FindPath("data\\ui"));
  const fs::path other = h.dir() / "Other.zrk";
  zrk::test::WritePackFile(other, {{"..\\data\\ui\\x.png", ToBytes("x")}});
  // Between the new table and its listing, the view names nothing of the old one: a sort or
  // a repaint there would look old entries up in the new table.
  int rowsAtOpen = -1;
  QObject::connect(h.window().feature<BrowseFeature>()->loader(), &PackLoader::PackOpened, [&] {
    rowsAtOpen = list()->model()->rowCount();
    list()->sortByColumn(FolderContentsModel::SIZE, Qt::DescendingOrder);
  });
  QSignalSpy listed(&h.window(), &MainWindow::PackListed);
  h.window().feature<BrowseFeature>()->loader()->LoadChosen(QString::fromStdString(other.string()));
  if (listed.isEmpty()) {
    ASSERT_TRUE(listed.wait(20000));
  }
  EXPECT_EQ(rowsAtOpen, 0);
  EXPECT_EQ(h.controls().pathBar->text(), "\\data\\ui") << "the open folder stays open";
  EXPECT_EQ(Rows(), (QStringList{"x.png"}));
}

TEST_F(FolderViewTest, TheChoiceFollowsTheEntryNotItsName) {
  // Two entries share a name: a write that builds the tree again keeps only the one chosen,
  // so that the delete after it takes only that one.
  Open({{"..\\d\\dup.txt", ToBytes("first")},
        {"..\\d\\dup.txt", ToBytes("second")},
        {"..\\d\\x.txt", ToBytes("x")}});
  TurnOn();
  folders().OpenFolder(folders().index()->FindPath("d"));
  auto* model = static_cast<FolderContentsModel*>(list()->model());
  int first = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->EntryOfRow(r) == 1) first = r;
  ASSERT_GE(first, 0);
  list()->selectionModel()->select(model->index(first, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  h.prompts.QueueOpenFile(QString::fromStdString((h.dir() / "Config.ini").string()));
  h.prompts.QueueInput(QStringLiteral("..\\new.ini"));
  h.controls().addFileAction->trigger();
  ASSERT_EQ(h.state.entries().Size(), 4u);
  QTest::qWait(0);  // the tree is built again once the window is idle
  EXPECT_EQ(h.window().SelectedEntries(), (std::vector<size_t>{1}));

  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  ASSERT_EQ(h.state.entries().Size(), 3u);
  EXPECT_EQ(h.state.entries().Name(1), "..\\d\\dup.txt");
  EXPECT_EQ(*h.state.pack()->ReadContent(1), ToBytes("second"));
}

TEST_F(FolderViewTest, AFolderDeletedRightAfterARenameLosesOnlyWhatIsStillInIt) {
  OpenSample();
  TurnOn();
  folders().OpenFolder(folders().index()->FindPath("data"));
  Choose({"a.txt"});
  h.prompts.QueueInput(QStringLiteral("..\\moved.txt"));
  h.controls().renameAction->trigger();
  ASSERT_EQ(h.state.entries().Name(3), "..\\moved.txt");
  // At once, before the window was idle: the tree still counts a.txt in data.
  folders().OpenFolder(zrk::FolderIndex::ROOT);
  Choose({"data"});
  h.prompts.asked.clear();
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_TRUE(h.prompts.asked[0].detail.contains("2 个文件"))
      << h.prompts.asked[0].detail.toStdString();
  folders().SetOn(false);
  EXPECT_EQ(h.MainListNames(), (QStringList{"..\\moved.txt", "..\\sound\\b.ogg", "..\\top.ini"}));
}

TEST_F(FolderViewTest, RenamingAFolderRefusesANameThatWouldClash) {
  const std::string longLeaf = "..\\data\\" + std::string(200, 'l') + ".txt";
  Open({{"..\\data\\e0.txt", ToBytes("0")},
        {"..\\data\\sub\\e1.txt", ToBytes("1")},
        {"..\\Sound\\s.wav", ToBytes("s")},
        {"..\\note", ToBytes("n")},
        {longLeaf, ToBytes("l")},
        {"..\\A\\ui\\e0.txt", ToBytes("u")},
        {"..\\a\\data\\e0.txt", ToBytes("d")}});
  TurnOn();
  std::vector<std::string> before;
  for (size_t i = 1; i <= h.state.entries().Size(); ++i)
    before.emplace_back(h.state.entries().Name(i));
  const struct {
    const char* parent;
    const char* folder;
    QString typed;
    QString says;
  } cases[] = {
      {"", "data", "a\\b", "不能含有"},
      {"", "data", "..", "不能含有"},
      {"", "data", "SOUND", "这里已经有文件夹“Sound”"},  // a folder beside it, case aside
      {"", "data", "Note", "数据包里已经有“..\\note”"},  // a file beside it
      {"", "data", QString(60, 'x'), "改名后"},          // the long name outgrows a record
      // Not beside it, but one name would equal another's but for case.
      {"a", "data", "UI", "数据包里已经有“..\\A\\ui\\e0.txt”"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    folders().OpenFolder(folders().index()->FindPath(c.parent));
    Choose({QString::fromLatin1(c.folder)});
    h.prompts.messages.clear();
    h.prompts.QueueInput(c.typed);
    h.controls().renameAction->trigger();
    ASSERT_EQ(h.prompts.messages.size(), 1u);
    EXPECT_TRUE(h.prompts.messages[0].text.contains(c.says))
        << h.prompts.messages[0].text.toStdString();
    for (size_t i = 1; i <= before.size(); ++i) EXPECT_EQ(h.state.entries().Name(i), before[i - 1]);
  }

  // A change of case alone is no clash with the folder itself.
  folders().OpenFolder(zrk::FolderIndex::ROOT);
  Choose({"Sound"});
  h.prompts.messages.clear();
  h.prompts.QueueInput(QStringLiteral("sound"));
  h.controls().renameAction->trigger();
  EXPECT_TRUE(h.prompts.messages.empty());
  EXPECT_EQ(h.state.entries().Name(3), "..\\sound\\s.wav");
  zrk::test::ExpectTableMatchesFile(h.state.entries(), gameDir / "Data.zrk");
}

TEST_F(FolderViewTest, FindNextAndPreviousOpenTheHitsFolder) {
  OpenSample();
  TurnOn();
  for (QAction* find : {h.controls().findNextAction, h.controls().findPreviousAction}) {
    SCOPED_TRACE(find->text().toStdString());
    folders().OpenFolder(zrk::FolderIndex::ROOT);
    h.controls().searchBox->setText(find == h.controls().findNextAction ? "b.ogg" : "B.OGG");
    find->trigger();
    EXPECT_EQ(h.controls().pathBar->text(), "\\sound");
    EXPECT_TRUE(list()->selectionModel()->isRowSelected(RowNamed("b.ogg"), {}));
  }
}

TEST_F(FolderViewTest, TheTreeOpensOnThePacksFoldersWithTheirWholeNames) {
  // Chinese folders three deep, one of them with 44 files: at the window's size each name
  // has the room its text needs, however wide the counts beside it are.
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
  for (int i = 0; i < 44; ++i)
    entries.emplace_back(Gbk("..\\数据\\界面\\按钮\\图标" + std::to_string(i) + ".txt"),
                         ToBytes("x"));
  entries.emplace_back(Gbk("..\\地图\\城镇.ini"), ToBytes("y"));
  Open(entries);
  TurnOn();
  h.window().show();
  QTreeView* tree = h.controls().folderTree;
  const QModelIndex root = tree->model()->index(0, 0);
  EXPECT_TRUE(tree->isExpanded(root)) << "the pack's own folders show at once";
  tree->expandAll();
  ASSERT_TRUE(RunQueuedWork());
  std::vector<QModelIndex> todo{root};
  int names = 0;
  while (!todo.empty()) {
    const QModelIndex node = todo.back();
    todo.pop_back();
    ++names;
    EXPECT_GE(tree->visualRect(node).width(), tree->sizeHintForIndex(node).width())
        << node.data().toString().toStdString();
    for (int r = 0; r < tree->model()->rowCount(node); ++r)
      todo.push_back(tree->model()->index(r, 0, node));
  }
  EXPECT_EQ(names, 5);
}

TEST_F(FolderViewTest, AFolderRowOffersWhatAFolderTakes) {
  Open({{"..\\data\\ui\\a.png", ToBytes("p")},
        {"..\\data\\text\\b.txt", ToBytes("b")},
        {"..\\top.ini", ToBytes("t")}});
  TurnOn();
  MainControls& c = h.controls();
  Selection& selection = *h.window().feature<BrowseFeature>()->selection();
  // Which items the menu offers as it opens on the chosen row.
  auto offered = [&] {
    selection.ShowContextMenu(list());
    QStringList on;
    for (QAction* a :
         {c.editAction, c.openWithAction, c.replaceAction, c.exportAction, c.exportTreeAction,
          c.exportPngAction, c.copyNameAction, c.renameAction, c.deleteAction})
      if (a->isEnabled() && a->isVisible()) on << a->text();
    c.contextMenu->hide();
    return on;
  };
  const struct {
    const char* open;
    QString row;
    QStringList on;
  } table[] = {
      // A folder with a picture in it.
      {"data", "ui", {"导出", "按原目录导出", "导出为PNG", "复制文件名", "重命名", "删除"}},
      {"data", "text", {"导出", "按原目录导出", "复制文件名", "重命名", "删除"}},
      {"data\\text",
       "b.txt",
       {"编辑", "用默认程序打开", "替换", "导出", "按原目录导出", "导出为PNG", "复制文件名",
        "重命名", "删除"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.row.toStdString());
    folders().OpenFolder(folders().index()->FindPath(row.open));
    Choose({row.row});
    EXPECT_EQ(offered(), row.on);
  }

  // A folder's row: its name is copied as entry names begin with it, and "打开" opens it.
  folders().OpenFolder(folders().index()->FindPath("data"));
  Choose({"ui"});
  c.copyNameAction->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "..\\data\\ui\\");
  c.openEntryAction->trigger();
  ASSERT_TRUE(RunQueuedWork());
  EXPECT_EQ(h.controls().pathBar->text(), "\\data\\ui");
  EXPECT_TRUE(h.prompts.messages.empty()) << h.prompts.MessageTexts().join(" | ").toStdString();

  // The flat view's rows take every item again.
  TurnOn();
  h.controls().mainList->selectionModel()->select(
      h.controls().mainList->model()->index(0, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(offered().size(), 9);
}

// A load of the same pack (F5), or a write that builds the tree again, leaves the same rows
// chosen, the same folder open and the tree's folders open as they were.
TEST_F(FolderViewTest, AReloadOrAWriteKeepsTheChoiceAndTheTree) {
  const struct {
    const char* name;
    std::function<void(ViewerHarness&)> change;
  } table[] = {
      {"F5",
       [](ViewerHarness& h) {
         h.controls().reloadAction->trigger();
         ASSERT_TRUE(h.WaitForListing());
       }},
      {"another entry deleted",
       [](ViewerHarness& h) {
         ASSERT_TRUE(h.state.pack()->RemoveEntries({5}).ok());  // ..\top.ini
         h.window().NotifyEntriesRemoved({5});
       }},
      {"a file added",
       [](ViewerHarness& h) {
         h.prompts.QueueOpenFile(QString::fromStdString((h.dir() / "Config.ini").string()));
         h.prompts.QueueInput(QStringLiteral("..\\new\\c.ini"));
         h.controls().addFileAction->trigger();
         EXPECT_TRUE(h.window().Status().contains(" 6 个文件"))
             << "the status line counts the new file: " << h.window().Status().toStdString();
       }},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    OpenSample();  // a new window on the sample, written afresh
    TurnOn();
    auto* tree = static_cast<FolderTreeModel*>(h.controls().folderTree->model());
    auto node = [&](const char* path) { return tree->IndexOf(folders().index()->FindPath(path)); };
    h.controls().folderTree->expand(node("sound"));
    folders().OpenFolder(folders().index()->FindPath("data\\ui"));
    Choose({"file2.png", "file10.png"});
    list()->selectionModel()->setCurrentIndex(list()->model()->index(RowNamed("file10.png"), 0),
                                              QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(RunQueuedWork());
    ASSERT_EQ(h.controls().nameBox->text(), "..\\data\\ui\\file2.png");

    ASSERT_NO_FATAL_FAILURE(row.change(h));
    ASSERT_TRUE(RunQueuedWork());
    EXPECT_EQ(h.controls().pathBar->text(), "\\data\\ui");
    QStringList chosen;
    for (const QModelIndex& i : list()->selectionModel()->selectedRows())
      chosen << i.data().toString();
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{"file10.png", "file2.png"}));
    EXPECT_EQ(list()->currentIndex().row(), RowNamed("file10.png"));
    EXPECT_EQ(h.controls().nameBox->text(), "..\\data\\ui\\file2.png");
    EXPECT_TRUE(h.controls().folderTree->isExpanded(node("sound")));
    EXPECT_TRUE(h.controls().folderTree->isExpanded(node("data")));
    EXPECT_EQ(h.controls().folderTree->currentIndex(), node("data\\ui"));
  }
}

// The index follows each write in place: after every change it says what a new index of the
// table says.
TEST_F(FolderViewTest, TheIndexAfterEveryWriteIsTheOneANewBuildMakes) {
  OpenSample();
  TurnOn();
  zrk::Pack& pack = *h.state.pack();
  MainWindow& w = h.window();
  const struct {
    const char* name;
    std::function<void()> change;
  } table[] = {
      {"the last entry of a folder deleted: the folder goes",
       [&] {
         ASSERT_TRUE(pack.RemoveEntries({4}).ok());  // ..\sound\b.ogg
         w.NotifyEntriesRemoved({4});
       }},
      {"an entry renamed into new folders",
       [&] {
         ASSERT_TRUE(pack.RenameEntry(1, "..\\new\\deep\\file10.png").ok());
         w.NotifyEntryChanged(1);
       }},
      {"an entry renamed within its folder",
       [&] {
         ASSERT_TRUE(pack.RenameEntry(2, "..\\data\\ui\\file0.png").ok());
         w.NotifyEntryChanged(2);
       }},
      {"a folder renamed: many entries at once, one folder empty",
       [&] {
         ASSERT_TRUE(
             pack.RenameEntries({{2, "..\\data\\UI2\\file0.png"}, {3, "..\\data\\UI2\\a.txt"}})
                 .ok());
         w.NotifyEntriesChanged({2, 3});
       }},
      {"a body rewritten: the sizes change",
       [&] {
         ASSERT_TRUE(pack.RewriteEntryBody(3, ToBytes("longer than before")).ok());
         w.NotifyEntryChanged(3);
       }},
      {"entries added",
       [&] {
         for (const char* name : {"..\\sound\\c.ogg", "..\\top2.ini"}) {
           ASSERT_TRUE(pack.AppendEntry(name, ToBytes("c")).ok());
           w.NotifyEntryAppended();
         }
       }},
      {"an entry added, then others deleted before the window was idle",
       [&] {
         ASSERT_TRUE(pack.AppendEntry("..\\later\\x.txt", ToBytes("x")).ok());
         w.NotifyEntryAppended();
         ASSERT_TRUE(pack.RenameEntry(3, "..\\data\\b.txt").ok());
         w.NotifyEntryChanged(3);
         ASSERT_TRUE(pack.RemoveEntries({1, 5}).ok());
         w.NotifyEntriesRemoved({1, 5});
       }},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(row.change());
    ASSERT_TRUE(RunQueuedWork());
    ASSERT_TRUE(folders().index());
    const zrk::EntryTable& entries = h.state.entries();
    EXPECT_EQ(Describe(*folders().index(), entries),
              Describe(zrk::FolderIndex::Build(entries), entries));
  }
  folders().OpenFolder(zrk::FolderIndex::ROOT);
  EXPECT_EQ(Rows(), (QStringList{"data", "later", "top.ini", "top2.ini"}));
}

// A table too large to index between two events is indexed a slice at a time: the view shows
// nothing meanwhile, takes in a write made meanwhile, and comes back where the user was.
TEST_F(FolderViewTest, ALargeTablesIndexIsBuiltBetweenEvents) {
  std::vector<std::pair<std::string, zrk::Bytes>> entries = {
      {"..\\data\\ui\\file10.png", ToBytes("p10")},
      {"..\\data\\ui\\file2.png", ToBytes("p2")},
      {"..\\data\\a.txt", ToBytes("a")}};
  for (int i = 0; i < 70000; ++i)
    entries.emplace_back("..\\fill\\f" + std::to_string(i) + ".txt", ToBytes("f"));
  Open(entries);
  auto built = [&] { return QTest::qWaitFor([&] { return folders().index() != nullptr; }, 30000); };

  TurnOn();
  EXPECT_FALSE(folders().index()) << "not built in one go";
  EXPECT_FALSE(h.controls().folderView->isHidden());
  // A write while it is built: it starts again on the table as it is now.
  ASSERT_TRUE(h.state.pack()->RenameEntry(3, "..\\moved\\a.txt").ok());
  h.window().NotifyEntryChanged(3);
  ASSERT_TRUE(built());
  EXPECT_EQ(Describe(*folders().index(), h.state.entries()),
            Describe(zrk::FolderIndex::Build(h.state.entries()), h.state.entries()));
  EXPECT_EQ(Rows(), (QStringList{"data", "fill", "moved"}));
  EXPECT_TRUE(h.controls().folderTree->isExpanded(h.controls().folderTree->model()->index(0, 0)));

  // F5: the open folder and the chosen entry come back once the new index is built.
  folders().OpenFolder(folders().index()->FindPath("data\\ui"));
  Choose({"file10.png"});
  h.controls().reloadAction->trigger();
  ASSERT_TRUE(h.WaitForListing());
  ASSERT_TRUE(built());
  EXPECT_EQ(h.controls().pathBar->text(), "\\data\\ui");
  EXPECT_EQ(h.window().SelectedEntries(), (std::vector<size_t>{1}));

  // A command right after F5 finds the view as it would be had it been built at once.
  bool midBuild = false;
  QObject::connect(
      &h.window(), &MainWindow::PackListed, &h.window(),
      [&] {
        midBuild = folders().index() == nullptr;
        h.prompts.QueueConfirm(true);
        h.controls().deleteAction->trigger();
      },
      Qt::SingleShotConnection);
  h.controls().reloadAction->trigger();
  ASSERT_TRUE(h.WaitForListing());
  EXPECT_TRUE(midBuild);
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 30000));
  ASSERT_EQ(h.state.entries().Size(), 70002u);
  EXPECT_EQ(h.state.entries().Name(1), "..\\data\\ui\\file2.png");
  EXPECT_EQ(Rows(), (QStringList{"file2.png"}));
}

class FilterTest : public FolderViewTest {
 protected:
  FilterBox& filter() { return *h.window().feature<BrowseFeature>()->filterBox(); }
  void Type(const QString& text) {
    QSignalSpy applied(&filter(), &FilterBox::Applied);
    h.controls().filterBox->setText(text);
    if (applied.isEmpty()) {
      ASSERT_TRUE(applied.wait(20000));
    }
  }
};

TEST_F(FilterTest, NarrowsBothViewsByNamePatternAndRemark) {
  OpenSample();
  h.state.entries().SetRemark(5, zrk::Utf8TextToGbk("Picture list").value());
  struct Case {
    const char* filter;
    QStringList rows;
  };
  const Case cases[] = {
      {"FILE", {"..\\data\\ui\\file10.png", "..\\data\\ui\\file2.png"}},
      {"*.png", {"..\\data\\ui\\file10.png", "..\\data\\ui\\file2.png"}},
      {"?.txt", {"..\\data\\a.txt"}},
      {"picture", {"..\\top.ini"}},  // by its remark
      {"nothing like it", {}},
      {"data/ui/", {"..\\data\\ui\\file10.png", "..\\data\\ui\\file2.png"}},  // as a path
  };
  for (const Case& c : cases) {
    Type(c.filter);
    EXPECT_EQ(h.MainListNames(), c.rows) << c.filter;
  }
  // In the folder view, the hits anywhere below the open folder, named from there.
  TurnOn();
  Type("*.png");
  folders().OpenFolder(folders().index()->FindPath("data"));
  EXPECT_EQ(Rows(), (QStringList{"ui\\file2.png", "ui\\file10.png"}));
}

TEST_F(FilterTest, AfterADeleteTheFilteredFolderViewShowsTheSameEntries) {
  OpenSample();
  TurnOn();
  Type("png");
  EXPECT_EQ(Rows(), (QStringList{"data\\ui\\file2.png", "data\\ui\\file10.png"}));
  Choose({"data\\ui\\file10.png"});
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  // At once, before the filter has searched the new table again.
  EXPECT_EQ(Rows(), (QStringList{"data\\ui\\file2.png"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !filter().Pending(); }, 20000))
      << "the filter never searched the table after the delete";
  EXPECT_EQ(Rows(), (QStringList{"data\\ui\\file2.png"}));
}

TEST_F(FilterTest, ClearingBringsEveryRowBackWithTheChoiceKept) {
  OpenSample();
  Type("png");
  QTableView* main = h.controls().mainList;
  main->selectionModel()->select(main->model()->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Type("");
  EXPECT_EQ(h.MainListNames().size(), 5);
  EXPECT_EQ(h.window().SelectedEntries(), (std::vector<size_t>{2}));
}

TEST_F(FilterTest, TheFolderViewKeepsTheChosenEntriesFromKeystrokeToKeystroke) {
  OpenSample();
  TurnOn();
  Type("a");
  Choose({"data\\a.txt", "data\\ui\\file2.png"});
  list()->selectionModel()->setCurrentIndex(list()->model()->index(RowNamed("data\\a.txt"), 0),
                                            QItemSelectionModel::NoUpdate);
  Type("a.");  // file10.png no longer passes; the rows move up
  EXPECT_EQ(Rows(), (QStringList{"data\\a.txt"}));
  EXPECT_EQ(h.window().SelectedEntries(), (std::vector<size_t>{3}));
  Type("a");  // back again, in its new place
  EXPECT_EQ(h.window().SelectedEntries(), (std::vector<size_t>{3}));
  EXPECT_EQ(list()->currentIndex().row(), RowNamed("data\\a.txt"));
}

TEST_F(FilterTest, ALaterKeystrokeTakesThePlaceOfARunningSearch) {
  std::vector<std::pair<std::string, zrk::Bytes>> many;
  for (int i = 0; i < 20000; ++i)
    many.emplace_back("..\\d\\f" + std::to_string(i) + (i % 2 ? ".a" : ".b"), zrk::Bytes{});
  Open(many);
  QSignalSpy applied(&filter(), &FilterBox::Applied);
  // Three keystrokes before the window gets to any result: only the last one's is shown.
  h.controls().filterBox->setText(".");
  h.controls().filterBox->setText(".a");
  h.controls().filterBox->setText(".b");
  while (filter().Pending()) ASSERT_TRUE(applied.wait(20000));
  // The searches run one after another: a superseded result, had it been sent, was sent
  // before the last one and has been delivered once this has run.
  ASSERT_TRUE(RunQueuedWork());
  EXPECT_EQ(applied.size(), 1);
  EXPECT_EQ(h.window().mainModel()->rowCount(), 10000);
  EXPECT_EQ(h.MainListNames().front(), "..\\d\\f0.b");
}

TEST_F(FilterTest, HitsComeInTheSameOrderWhenTheNamesAreRanked) {
  // Names that tie but for case, leading zeros or their folder; one name twice.
  const char* leaves[] = {"file2.png", "File2.png", "file10.png", "file010.png",
                          "file1.PNG", "a.txt",     "A.txt",      "b",
                          "阿.png",    "不.png",    "file2.png"};
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
  int n = 0;
  for (const char* folder : {"..\\", "..\\d\\", "..\\D\\", "..\\d\\e\\"})
    for (const char* leaf : leaves)
      entries.emplace_back(folder + zrk::Utf8TextToGbk(leaf).value(),
                           zrk::Bytes(size_t(++n * 7 % 5), uint8_t('x')));
  Open(entries);
  TurnOn();
  QSignalSpy ranked(&filter(), &FilterBox::NameRanksReady);
  Type("*");
  if (!filter().HasNameRanks()) {
    ASSERT_TRUE(ranked.wait(20000));
  }
  ASSERT_TRUE(folders().HasNameRanks());

  auto* model = static_cast<FolderContentsModel*>(list()->model());
  auto order = [&] {
    std::vector<size_t> rows;
    for (int r = 0; r < model->rowCount(); ++r) rows.push_back(model->EntryOfRow(r));
    return rows;
  };
  // The hits as the search gives them, then sorted again by each column both ways.
  auto orders = [&] {
    std::vector<std::vector<size_t>> all;
    list()->sortByColumn(FolderContentsModel::NAME, Qt::AscendingOrder);
    Type("");
    Type("*");
    all.push_back(order());
    for (const int column :
         {FolderContentsModel::NAME, FolderContentsModel::SIZE, FolderContentsModel::TYPE})
      for (const Qt::SortOrder way : {Qt::DescendingOrder, Qt::AscendingOrder}) {
        list()->sortByColumn(column, way);
        all.push_back(order());
      }
    return all;
  };
  const auto withRanks = orders();
  ASSERT_EQ(withRanks.front().size(), entries.size());
  folders().SetNameRanks(nullptr);
  const auto byKeys = orders();
  EXPECT_FALSE(folders().HasNameRanks());
  EXPECT_EQ(withRanks, byKeys);

  // A write drops the ranks; the next keystroke ranks the new table.
  Choose({"b"});
  h.prompts.QueueConfirm(true);
  h.controls().deleteAction->trigger();
  EXPECT_FALSE(filter().HasNameRanks());
  Type("");
  Type("*");
  if (!filter().HasNameRanks()) {
    ASSERT_TRUE(ranked.wait(20000));
  }
  EXPECT_EQ(order().size(), entries.size() - 1);
}

class TextPreviewTest : public FolderViewTest {
 protected:
  QString Shown(const QString& name) {
    const int row = h.MainListNames().indexOf(name);
    h.controls().mainList->setCurrentIndex(h.controls().mainList->model()->index(row, 0));
    QTest::qWait(0);
    if (h.controls().previewBox->isHidden() || h.controls().textPreview->isHidden()) return "-";
    return h.controls().textPreview->toPlainText();
  }
};

TEST_F(TextPreviewTest, EveryEntryShowsAsTextOrHex) {
  std::string binary = "\x01\x02\x00\xff";
  binary.resize(4);
  Open({{"..\\a.lua", ToBytes("print(1)\r\nprint(2)")},
        {"..\\gbk.dat", ToBytes(Gbk("名字 = 值\r\n"))},
        {"..\\b.bin", zrk::Bytes(binary.begin(), binary.end())},
        {"..\\empty.txt", zrk::Bytes{}},
        {"..\\c.ogg", ToBytes("sound")}});
  EXPECT_EQ(Shown("..\\a.lua"), "print(1)\nprint(2)");
  EXPECT_EQ(Shown("..\\gbk.dat"), "名字 = 值\n");
  // The hex form itself is the core's (tested there); here it must reach the window.
  EXPECT_EQ(Shown("..\\b.bin").trimmed(),
            QString::fromStdString(zrk::HexDump(zrk::AsBytes(binary))).trimmed());
  EXPECT_EQ(Shown("..\\empty.txt"), "（空文件）");
  EXPECT_EQ(Shown("..\\c.ogg"), "-") << "a sound entry gets no text preview";
  EXPECT_EQ(h.prompts.messages.size(), 0u);
}

TEST_F(TextPreviewTest, ALongTextShowsItsFirstLinesAtOnceAndANewChoiceStopsTheRest) {
  std::string longText;
  for (int i = 0; i < 30000; ++i) longText += "line " + std::to_string(i) + "\n";
  Open({{"..\\long.txt", ToBytes(longText)}, {"..\\short.txt", ToBytes("short")}});
  ImagePreview& preview = *h.window().feature<PreviewFeature>()->image();
  const QString expected = QString::fromStdString(longText);

  const QString first = Shown("..\\long.txt");
  EXPECT_TRUE(first.startsWith("line 0\nline 1\n"));
  EXPECT_LT(first.size(), expected.size()) << "the whole text was laid out at once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.TextPending(); }, 20000));
  EXPECT_EQ(h.controls().textPreview->toPlainText(), expected);
  EXPECT_EQ(h.controls().textPreview->verticalScrollBar()->value(), 0)
      << "the later lines moved the view";

  // Another entry chosen while the long text's lines still come: only its own text stays.
  Shown("..\\short.txt");
  Shown("..\\long.txt");
  EXPECT_TRUE(preview.TextPending());
  EXPECT_EQ(Shown("..\\short.txt"), "short");
  ASSERT_TRUE(RunQueuedWork());  // the long text's next piece, already queued, comes to nothing
  EXPECT_FALSE(preview.TextPending());
  EXPECT_EQ(h.controls().textPreview->toPlainText(), "short");
}

TEST_F(TextPreviewTest, AnEntryTooLargeToPreviewIsNotRead) {
  Open({{"..\\a.txt", ToBytes("text")}});
  // The record claims 2000 stored bytes, past the bound though it unpacks to 4, and past the
  // end of the file: a read would fail, and the preview would say the entry is damaged.
  zrk::Bytes pack = zrk::test::ReadFile(gameDir / "Data.zrk");
  zrk::WriteLE32(pack.data() + 54 + 264, 2000);
  zrk::test::WriteFile(gameDir / "Data.zrk", pack);
  h.ClickLoadAndWait();
  h.state.previewMaxBytes = 1000;
  const QString shown = Shown("..\\a.txt");
  EXPECT_TRUE(shown.contains("太大，不预览")) << shown.toStdString();
}

TEST_F(TextPreviewTest, ALargeEntryIsUnpackedOnlyAsFarAsItIsShown) {
  zrk::Bytes big(size_t(3) << 20);
  uint32_t x = 1;
  for (auto& b : big) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  Open({{"..\\big.bin", big}});
  // Its stream's check sum, at the very end of the body, is spoilt: a read of the whole
  // entry fails there, one of the head never gets there.
  {
    auto pack = zrk::Pack::Open((gameDir / "Data.zrk").string(), zrk::OpenMode::ReadOnly);
    ASSERT_TRUE(pack.ok());
    const zrk::PackEntry& e = (*pack)->Entries().At(1);
    zrk::Bytes file = zrk::test::ReadFile(gameDir / "Data.zrk");
    file[size_t(e.bodyOffset + e.storedSize - 1)] ^= 0xFF;
    zrk::test::WriteFile(gameDir / "Data.zrk", file);
  }
  h.ClickLoadAndWait();
  ASSERT_FALSE(h.state.pack()->ReadContent(1).ok());
  const QString shown = Shown("..\\big.bin");
  EXPECT_TRUE(shown.startsWith(
      QString::fromStdString(zrk::HexDump(zrk::ByteView(big).first(64)).substr(0, 60))))
      << shown.left(200).toStdString();
  const QString total =
      QStringLiteral("共 %1 字节").arg(QLocale().toString(qulonglong(big.size())));
  EXPECT_TRUE(shown.contains(total)) << shown.right(200).toStdString();
}

TEST_F(TextPreviewTest, ADamagedEntryShowsWhy) {
  Open({{"..\\a.txt", ToBytes("text")}});
  // The body is cut off: the record points past the end of the file.
  const int64_t size = int64_t(fs::file_size(gameDir / "Data.zrk"));
  fs::resize_file(gameDir / "Data.zrk", uintmax_t(size - 2));
  const QString shown = Shown("..\\a.txt");
  EXPECT_TRUE(shown.startsWith(PREVIEW_UNREADABLE_TEXT.text())) << shown.toStdString();
}

TEST(FolderViewLayout, FillsTheListsPlaceAtTheDesignSizeAndLarger) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n[配置]\r\n按文件夹浏览=1\r\n");
  MainWindow& w = h.Start();
  MainControls& c = h.controls();
  w.show();
  EXPECT_EQ(c.folderView->geometry(), QRect(15, 15, 673, 369));
  EXPECT_EQ(c.resultList->geometry(), c.folderView->geometry());
  // The tree, the list and the preview's pane side by side: the preview covers no row.
  auto inView = [&](QWidget* part) {
    return QRect(part->mapTo(c.folderView, QPoint(0, 0)), part->size());
  };
  EXPECT_GT(c.folderTree->width(), 100);
  EXPECT_GT(c.folderList->width(), 100);
  EXPECT_LT(inView(c.folderTree).right(), inView(c.folderList).left());
  EXPECT_LT(inView(c.folderList).right(), inView(c.previewPane).left());
  EXPECT_LE(inView(c.previewPane).right(), c.folderView->width() - 1);
  EXPECT_EQ(c.previewBox->parentWidget(), c.previewPane);
  EXPECT_GE(c.previewPane->width(), 358);
  // The filter lies over the menu bar's corner, clear of its menus.
  EXPECT_TRUE(w.menuBar()->geometry().contains(c.filterBox->geometry()));
  EXPECT_EQ(w.menuBar()->cornerWidget(Qt::TopRightCorner)->geometry().right(),
            c.filterBox->geometry().right() + 4);
  EXPECT_FALSE(c.filterBox->geometry().intersects(
      w.menuBar()->actionGeometry(w.menuBar()->actions().back())));
  // Everything else keeps its design place.
  EXPECT_EQ(c.propertyGroup->geometry(), QRect(16, 394, 664, 95));
  EXPECT_EQ(c.searchBox->geometry(), QRect(16, 498, 500, 25));

  // It grows with the main list, whose place it takes; the list takes the room.
  const int listWidth = c.folderList->width();
  w.resize(w.width() + 200, w.height() + 100);
  QTest::qWait(0);
  EXPECT_EQ(c.folderView->geometry(), c.mainList->geometry());
  EXPECT_EQ(c.folderView->width(), 873);
  EXPECT_EQ(c.folderList->width(), listWidth + 200);
  // The filter follows the menu bar's corner.
  EXPECT_EQ(w.menuBar()->cornerWidget(Qt::TopRightCorner)->geometry().right(),
            c.filterBox->geometry().right() + 4);

  // The flat view gets its preview back at its place over the list.
  c.folderViewAction->trigger();
  EXPECT_EQ(c.previewBox->parentWidget(), c.mainList->parentWidget());
  EXPECT_EQ(c.previewBox->geometry(), QRect(184 + 100, 32 + 50, 350, 350));
  EXPECT_EQ(c.previewOverlay->geometry(), QRect(180 + 100, 28 + 50, 358, 358));
}

}  // namespace
}  // namespace zrkview::test
