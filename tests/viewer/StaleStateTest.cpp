// After the table changes under the window (a delete, a compact, a reload, another pack), the
// preview, the property panel, the status line's count and the search results show the new
// table: nothing keeps showing an entry that is gone or belongs to the pack before. In the
// folder view, however a folder is opened or the view switched, the panel and the preview
// show the row that is chosen, and the keys act on that row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "app/PreviewSink.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/FolderModels.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "edit/ReshapeFeature.h"
#include "support/QueuedWork.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

enum class Change { Delete, Compact, Reload, OtherPack };

TEST(StaleState, TheWindowShowsTheNewTableAfterEveryChange) {
  const struct {
    const char* name;
    Change change;
    size_t entriesAfter;       // the count the status line must show
    QStringList resultsAfter;  // the names the search results show, in order
  } table[] = {
      // The picture shown is deleted; the other hit stays a hit, at its new index.
      {"delete", Change::Delete, 2, {"..\\ui\\c.png"}},
      {"compact", Change::Compact, 3, {}},
      {"reload", Change::Reload, 3, {}},
      {"other pack", Change::OtherPack, 1, {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    ViewerHarness h;
    const auto gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    const auto pack = gameDir / "Data.zrk";
    zrk::test::WritePackFile(pack, {{"..\\ui\\a.png", ToBytes("first picture")},
                                    {"..\\data\\b.txt", ToBytes("text")},
                                    {"..\\ui\\c.png", ToBytes("second picture")}});
    {
      // A body replaced once leaves bytes for the compaction to free.
      auto open = zrk::Pack::Open(pack.string());
      ASSERT_TRUE(open.ok());
      ASSERT_TRUE((*open)->RewriteEntryBody(2, ToBytes("text, longer now")).ok());
    }
    const auto other = h.dir() / "other.zrk";
    zrk::test::WritePackFile(other, {{"..\\else\\only.txt", ToBytes("x")}});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    MainWindow& w = h.Start();
    h.ClickLoadAndWait();
    MainControls& c = h.controls();

    // The hits for "png", the first of them shown in the panel and the preview.
    c.searchBox->setText(QStringLiteral("png"));
    c.findAllButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 10000));
    ASSERT_EQ(w.resultModel()->rowCount(), 2);
    c.resultList->selectionModel()->setCurrentIndex(
        w.resultModel()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ASSERT_EQ(c.nameBox->text(), QStringLiteral("..\\ui\\a.png"));
    ASSERT_TRUE(w.previewSink()->ImageShown());
    h.prompts.messages.clear();

    switch (row.change) {
      case Change::Delete:
        h.prompts.QueueConfirm(true);
        c.deleteAction->trigger();
        break;
      case Change::Compact:
        h.prompts.QueueConfirm(true);
        c.compactAction->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !h.prompts.messages.empty() && h.state.busy == Busy::Idle; }, 20000));
        // One box says both that the compaction and that the load are done.
        ASSERT_EQ(h.prompts.messages.size(), 1u);
        EXPECT_TRUE(h.prompts.messages[0].text.contains(QStringLiteral("整理完成")));
        EXPECT_TRUE(h.prompts.messages[0].text.endsWith(QStringLiteral("载入完成")));
        break;
      case Change::Reload:
        c.reloadAction->trigger();
        ASSERT_TRUE(h.WaitForListing());
        break;
      case Change::OtherPack:
        w.feature<BrowseFeature>()->loader()->LoadChosen(QString::fromStdString(other.string()));
        ASSERT_TRUE(h.WaitForListing());
        break;
    }
    QCoreApplication::processEvents();

    EXPECT_FALSE(w.previewSink()->ImageShown());
    EXPECT_EQ(c.nameBox->text(), QString());
    EXPECT_EQ(c.bodyOffsetBox->text(), QString());
    EXPECT_EQ(h.state.entries().Size(), row.entriesAfter);
    EXPECT_TRUE(w.Status().contains(QStringLiteral(" %1 个文件").arg(row.entriesAfter)))
        << w.Status().toStdString();
    QStringList results;
    if (!c.resultList->isHidden())
      for (int r = 0; r < w.resultModel()->rowCount(); ++r) {
        const size_t entry = w.resultModel()->EntryOfRow(r);
        ASSERT_NE(entry, 0u) << "a result row names no entry of the table";
        results << QString::fromStdString(std::string(h.state.entries().Name(entry)));
      }
    EXPECT_EQ(results, row.resultsAfter);
  }
}

// The folder view as a person drives it, with the mouse and the keys, on a window that shows.
class FolderSequence {
 public:
  FolderSequence() {
    const auto gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    zrk::test::WritePackFile(gameDir / "Data.zrk", {{"..\\data\\ui\\a.png", ToBytes("a picture")},
                                                    {"..\\data\\ui\\zeta.ini", ToBytes("z=1")},
                                                    {"..\\data\\bad\\broken.txt", ToBytes("b")},
                                                    {"..\\data\\bad\\other.txt", ToBytes("o")},
                                                    {"..\\top.txt", ToBytes("top")}});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                  "\r\n");
    h.Start();
    h.window().show();
    h.ClickLoadAndWait();
    h.window().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&h.window()));
  }
  MainControls& c() { return h.controls(); }
  FolderView& view() { return *h.window().feature<BrowseFeature>()->folderView(); }
  void Settle() { ASSERT_TRUE(RunQueuedWork()); }
  void SwitchView() {
    c().folderViewAction->trigger();
    Settle();
  }
  // Typed into the path bar, then Enter.
  void Path(const QString& typed) {
    c().pathBar->setFocus(Qt::MouseFocusReason);
    c().pathBar->selectAll();
    QTest::keyClicks(c().pathBar, typed);
    QTest::keyClick(c().pathBar, Qt::Key_Return);
    Settle();
  }
  void ClickRow(QTableView* list, const QString& name) {
    QAbstractItemModel* model = list->model();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 0).data().toString() == name) row = r;
    ASSERT_GE(row, 0) << name.toStdString();
    list->scrollTo(model->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(model->index(row, 0)).center());
    Settle();
  }
  void ClickTree(const std::string& path) {
    auto* tree = static_cast<FolderTreeModel*>(c().folderTree->model());
    const QModelIndex node = tree->IndexOf(view().index()->FindPath(path));
    ASSERT_TRUE(node.isValid()) << path;
    c().folderTree->scrollTo(node);  // its parents opened, as a person opens them first
    QTest::mouseClick(c().folderTree->viewport(), Qt::LeftButton, {},
                      c().folderTree->visualRect(node).center());
    Settle();
  }
  // A key to whatever has the focus.
  void Key(int key, Qt::KeyboardModifiers mods = {}) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, Qt::Key(key), mods);
    Settle();
  }

  ViewerHarness h;
};

enum class Shown { Nothing, Text, Picture };

TEST(StaleState, TheFolderViewShowsTheChosenRowAfterEverySequence) {
  using S = FolderSequence;
  const struct {
    const char* name;
    std::function<void(S&)> steps;
    QString panel;     // the name in the panel, that of the one chosen row
    const char* open;  // the folder open and highlighted in the tree; null in the flat view
    Shown preview;
  } table[] = {
      {"a folder's only row clicked after the path bar opened it",
       [](S& s) {
         s.Path("\\data\\ui");
         s.ClickRow(s.c().folderList, "zeta.ini");
         s.Path("\\data\\bad");
         s.ClickRow(s.c().folderList, "broken.txt");
       },
       "..\\data\\bad\\broken.txt", "data\\bad", Shown::Text},
      {"the path bar, with slashes", [](S& s) { s.Path("/data/ui/"); }, "..\\data\\ui\\a.png",
       "data\\ui", Shown::Picture},
      {"the tree",
       [](S& s) {
         s.ClickTree("data\\ui");
         s.ClickRow(s.c().folderList, "zeta.ini");
         s.ClickTree("data\\bad");
       },
       "..\\data\\bad\\broken.txt", "data\\bad", Shown::Text},
      {"Enter on folder rows, from the first row chosen at the start",
       [](S& s) {
         s.c().folderList->setFocus();
         s.Key(Qt::Key_Return);  // "data"
         s.Key(Qt::Key_Return);  // "bad"
       },
       "..\\data\\bad\\broken.txt", "data\\bad", Shown::Text},
      {"Backspace: the folder left is chosen",
       [](S& s) {
         s.Path("\\data\\bad");
         s.Key(Qt::Key_Down);
         s.Key(Qt::Key_Backspace);
       },
       "..\\data\\bad\\", "data", Shown::Nothing},
      {"Alt+Up after a picture",
       [](S& s) {
         s.Path("\\data\\ui");
         s.Key(Qt::Key_Up, Qt::AltModifier);
       },
       "..\\data\\ui\\", "data", Shown::Nothing},
      {"to the flat view: its own chosen row, not the folder view's",
       [](S& s) {
         s.SwitchView();
         s.ClickRow(s.c().mainList, "..\\top.txt");
         s.SwitchView();
         s.Path("\\data\\ui");
         s.ClickRow(s.c().folderList, "a.png");
         s.SwitchView();
       },
       "..\\top.txt", nullptr, Shown::Text},
      {"back to the folder view",
       [](S& s) {
         s.Path("\\data\\ui");
         s.ClickRow(s.c().folderList, "zeta.ini");
         s.SwitchView();
         s.SwitchView();
       },
       "..\\data\\", "", Shown::Nothing},
      {"keys only: typed path, then down and up",
       [](S& s) {
         s.c().pathBar->setFocus();
         s.Key(Qt::Key_A, Qt::ControlModifier);
         for (const QChar ch : QStringLiteral("data\\bad")) {
           QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
         }
         s.Key(Qt::Key_Return);
         s.Key(Qt::Key_Down);
         s.Key(Qt::Key_Up);
       },
       "..\\data\\bad\\broken.txt", "data\\bad", Shown::Text},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    FolderSequence s;
    MainControls& c = s.c();
    if (c.folderView->isHidden()) s.SwitchView();
    ASSERT_NO_FATAL_FAILURE(row.steps(s));
    ASSERT_TRUE(RunQueuedWork());

    EXPECT_EQ(c.nameBox->text(), row.panel);
    QTableView* list = s.h.window().ActiveList();
    EXPECT_EQ(list, row.open ? c.folderList : c.mainList);
    const QModelIndexList chosen = list->selectionModel()->selectedRows();
    EXPECT_EQ(chosen.size(), 1);
    if (chosen.size() == 1) {
      EXPECT_EQ(list->currentIndex().row(), chosen[0].row()) << "the focus frame is elsewhere";
    }
    // Delete, F2 and Ctrl+E act on what the panel shows.
    const std::vector<size_t> acted = s.h.window().SelectedEntries();
    EXPECT_FALSE(acted.empty());
    if (!acted.empty() && !row.panel.endsWith(QLatin1Char('\\'))) {
      EXPECT_EQ(QString::fromStdString(std::string(s.h.state.entries().Name(acted[0]))), row.panel);
    }
    if (row.open) {
      const uint32_t open = s.view().index()->FindPath(row.open);
      EXPECT_EQ(s.view().OpenFolderId(), open);
      const QModelIndex node = static_cast<FolderTreeModel*>(c.folderTree->model())->IndexOf(open);
      EXPECT_EQ(c.folderTree->currentIndex(), node);
      EXPECT_TRUE(c.folderTree->selectionModel()->isSelected(node)) << "the tree highlights it";
    }
    // The preview shows the same row, in the view's own place for it.
    const bool boxShown = !c.previewBox->isHidden();
    EXPECT_EQ(boxShown, row.preview != Shown::Nothing);
    if (boxShown) {
      EXPECT_EQ(c.previewBox->parentWidget(),
                row.open ? c.previewPane : c.mainList->parentWidget());
      const bool text = !c.textPreview->isHidden();
      EXPECT_EQ(text, row.preview == Shown::Text);
      const QString described =
          text ? c.textPreview->accessibleDescription() : c.previewBox->accessibleDescription();
      EXPECT_TRUE(described.startsWith(row.panel + QStringLiteral("，")))
          << described.toStdString();
    }
  }
}

}  // namespace
}  // namespace zrkview::test
