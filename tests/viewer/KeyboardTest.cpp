// The window from the keyboard: every key of the window reaches its action through the real
// window, in both languages, and Tab walks the controls instead of the list's cells.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "app/AppState.h"
#include "app/PreviewSink.h"
#include "app/Translations.h"
#include "browse/BrowseFeature.h"
#include "browse/FolderModels.h"
#include "browse/FolderView.h"
#include "browse/RemarkEditor.h"
#include "edit/EditFeature.h"
#include "edit/ReshapeFeature.h"
#include "edit/TextEditorWindow.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

// Where a key is pressed: the folder view's list on the row of ..\data\a.txt, in its name
// or its remark column.
enum class At { MainList, SearchBox, FilterBox, FolderList, FolderRemark };

class KeyboardTest : public ::testing::TestWithParam<UiLanguage> {
 protected:
  void SetUp() override {
    if (GetParam() == UiLanguage::English) {
      translator = InstallEnglishTranslation(*QCoreApplication::instance());
      ASSERT_NE(translator, nullptr);
    }
    gameDir = h.dir() / "game";
    std::filesystem::create_directories(gameDir);
    zrk::test::WritePackFile(gameDir / "Data.zrk", {{"..\\data\\a.txt", ToBytes("a=1")},
                                                    {"..\\ui\\logo.png", ToBytes("not a png")},
                                                    {"..\\data\\b.txt", ToBytes("b=2")}});
    h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() +
                  "\r\n保存目录=" + (h.dir() / "out").string() + "\r\n");
    h.Start();
    h.ClickLoadAndWait();
    h.window().show();
    Activate();
  }
  void TearDown() override {
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }

  void Activate() {
    h.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window()));
  }
  // Row `row` current and alone selected in the main list, which has the focus.
  void FocusRow(int row, int column = 0) {
    QTableView* list = h.controls().mainList;
    list->setFocus(Qt::OtherFocusReason);
    list->selectionModel()->setCurrentIndex(
        list->model()->index(row, column),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
  }
  // The folder view on, with ..\data\a.txt chosen in its list, which has the focus.
  void FocusFolderEntry(int column) {
    MainControls& c = h.controls();
    if (c.folderView->isHidden()) c.folderViewAction->trigger();
    h.window().feature<BrowseFeature>()->folderView()->Reveal(1);
    QTableView* list = c.folderList;
    list->setFocus(Qt::OtherFocusReason);
    list->selectionModel()->setCurrentIndex(list->currentIndex().siblingAtColumn(column),
                                            QItemSelectionModel::NoUpdate);
    QCoreApplication::processEvents();
  }
  // A key as a person presses it: to the control that has the focus in the main window.
  void Press(const QKeySequence& key) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    ASSERT_EQ(target->window(), &h.window()) << "the focus left the main window";
    QTest::keySequence(target, key);
  }
  void WaitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state.busy == Busy::Idle; }, 20000));
  }

  ViewerHarness h;
  std::filesystem::path gameDir;
  QTranslator* translator = nullptr;
};

TEST_P(KeyboardTest, EachKeyTriggersItsAction) {
  MainControls& c = h.controls();
  const struct {
    const char* name;
    At at;
    QKeySequence key;
    QAction* MainControls::*action;
  } table[] = {
      {"Delete", At::MainList, QKeySequence(Qt::Key_Delete), &MainControls::deleteAction},
      {"F2", At::MainList, QKeySequence(Qt::Key_F2), &MainControls::renameAction},
      {"Ctrl+E", At::MainList, QKeySequence(Qt::CTRL | Qt::Key_E), &MainControls::exportAction},
      {"Ctrl+Shift+C", At::MainList, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
       &MainControls::copyNameAction},
      {"Ctrl+M", At::MainList, QKeySequence(Qt::CTRL | Qt::Key_M), &MainControls::editRemarkAction},
      {"Enter", At::MainList, QKeySequence(Qt::Key_Return), &MainControls::openEntryAction},
      {"Shift+F10", At::MainList, QKeySequence(Qt::SHIFT | Qt::Key_F10),
       &MainControls::entryMenuAction},
      {"Menu", At::MainList, QKeySequence(Qt::Key_Menu), &MainControls::entryMenuAction},
      {"Ctrl+F", At::MainList, QKeySequence(Qt::CTRL | Qt::Key_F), &MainControls::findAction},
      {"F3", At::SearchBox, QKeySequence(Qt::Key_F3), &MainControls::findNextAction},
      {"Shift+F3", At::SearchBox, QKeySequence(Qt::SHIFT | Qt::Key_F3),
       &MainControls::findPreviousAction},
      {"F5", At::MainList, QKeySequence(Qt::Key_F5), &MainControls::reloadAction},
      {"Ctrl+O", At::SearchBox, QKeySequence(Qt::CTRL | Qt::Key_O), &MainControls::openZrkAction},
      // Delete in the search box edits the text: no entry is deleted from there.
      {"Delete in the search box", At::SearchBox, QKeySequence(Qt::Key_Delete), nullptr},
      {"Delete in the filter box", At::FilterBox, QKeySequence(Qt::Key_Delete), nullptr},
      // The folder view's list answers the same keys as the main list.
      {"Delete in the folder view", At::FolderList, QKeySequence(Qt::Key_Delete),
       &MainControls::deleteAction},
      {"F2 in the folder view", At::FolderList, QKeySequence(Qt::Key_F2),
       &MainControls::renameAction},
      {"F2 on the folder view's remarks", At::FolderRemark, QKeySequence(Qt::Key_F2),
       &MainControls::editRemarkAction},
      {"Enter in the folder view", At::FolderList, QKeySequence(Qt::Key_Return),
       &MainControls::openEntryAction},
      {"Shift+F10 in the folder view", At::FolderList, QKeySequence(Qt::SHIFT | Qt::Key_F10),
       &MainControls::entryMenuAction},
      {"Ctrl+E in the folder view", At::FolderList, QKeySequence(Qt::CTRL | Qt::Key_E),
       &MainControls::exportAction},
      {"Ctrl+Q", At::MainList, QKeySequence(Qt::CTRL | Qt::Key_Q), &MainControls::exitAction},
  };
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  std::vector<QAction*> all = {
      c.deleteAction,    c.renameAction,    c.exportAction, c.copyNameAction, c.editRemarkAction,
      c.openEntryAction, c.entryMenuAction, c.findAction,   c.findNextAction, c.findPreviousAction,
      c.reloadAction,    c.openZrkAction,   c.exitAction};
  for (QAction* a : all) spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    for (auto& s : spies) s->clear();
    if (row.at == At::FolderList || row.at == At::FolderRemark) {
      FocusFolderEntry(row.at == At::FolderRemark ? FolderContentsModel::REMARK
                                                  : FolderContentsModel::NAME);
    } else {
      if (!c.folderView->isHidden()) c.folderViewAction->trigger();
      FocusRow(0);
    }
    if (row.at == At::SearchBox) c.searchBox->setFocus(Qt::OtherFocusReason);
    if (row.at == At::FilterBox) c.filterBox->setFocus(Qt::OtherFocusReason);
    Press(row.key);
    QCoreApplication::processEvents();
    for (size_t i = 0; i < all.size(); ++i)
      EXPECT_EQ(spies[i]->count(), row.action && all[i] == c.*(row.action) ? 1 : 0)
          << all[i]->text().toStdString();
    // What the action opened is closed again, so that the next key finds the window as it was.
    WaitIdle();
    c.contextMenu->hide();
    if (auto* editor = h.window().feature<EditFeature>()->editor()) editor->close();
    if (h.window().isVisible()) Activate();
  }
  EXPECT_FALSE(h.window().isVisible()) << "Ctrl+Q closes the window";
  // The keys stand beside their menu items.
  EXPECT_EQ(c.deleteAction->shortcut(), QKeySequence(QKeySequence::Delete));
  EXPECT_EQ(c.exitAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(c.openZrkAction->shortcut(), QKeySequence(QKeySequence::Open));
}

TEST_P(KeyboardTest, KeysThatDependOnWhereTheyArePressed) {
  MainControls& c = h.controls();
  // Enter edits a text entry, and shows any other one again.
  FocusRow(0);
  Press(QKeySequence(Qt::Key_Return));
  TextEditorWindow* editor = h.window().feature<EditFeature>()->editor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->EntryName(), "..\\data\\a.txt");
  editor->close();
  Activate();
  FocusRow(1);
  h.window().previewSink()->HidePreview();
  Press(QKeySequence(Qt::Key_Return));
  EXPECT_TRUE(h.window().previewSink()->ImageShown());

  // F2 renames from the name column and edits the remark from the remark column.
  FocusRow(2, 1);
  Press(QKeySequence(Qt::Key_F2));
  ASSERT_EQ(h.prompts.asked.size(), 1u);
  EXPECT_EQ(h.prompts.asked.back().title, REMARK_CAPTION.text());
  FocusRow(2, 0);
  Press(QKeySequence(Qt::Key_F2));
  ASSERT_EQ(h.prompts.asked.size(), 2u);
  EXPECT_EQ(h.prompts.asked.back().title, RENAME_CAPTION.text());

  // The Menu key opens "菜单" where the current row is.
  FocusRow(1);
  Press(QKeySequence(Qt::Key_Menu));
  EXPECT_TRUE(c.contextMenu->isVisible());
  c.contextMenu->hide();
  Activate();

  // Ctrl+F goes to the search box; Tab leaves the list for the next control, not the next cell:
  // the text preview of row 0, the search row, the buttons, the filter above the list, and
  // the list again.
  FocusRow(0);
  Press(QKeySequence(Qt::CTRL | Qt::Key_F));
  EXPECT_EQ(QApplication::focusWidget(), c.searchBox);
  FocusRow(0);
  ASSERT_TRUE(h.window().previewSink()->ImageShown());
  const QList<QWidget*> walk = {
      c.textPreview,   c.searchBox,    c.findNextButton,  c.findAllButton,  c.loadButton,
      c.manageButton,  c.launchButton, c.unpackAllButton, c.settingsButton, c.previewImagesBox,
      c.playSoundsBox, c.filterBox,    c.mainList};
  const auto walkFrom = [&](const QList<QWidget*>& expected) {
    for (QWidget* next : expected) {
      Press(QKeySequence(Qt::Key_Tab));
      EXPECT_EQ(QApplication::focusWidget(), next)
          << (QApplication::focusWidget()
                  ? QApplication::focusWidget()->accessibleName().toStdString()
                  : "nothing");
    }
  };
  walkFrom(walk);
  // In the folder view: the tree, the path, the folder's contents, then on as from the list.
  c.folderViewAction->trigger();
  ASSERT_FALSE(c.folderView->isHidden());
  h.window().previewSink()->HidePreview();
  c.folderTree->setFocus(Qt::OtherFocusReason);
  walkFrom({c.pathBar, c.folderList, c.searchBox});
  c.folderViewAction->trigger();

  // Alt+F opens 文件.
  Press(QKeySequence(Qt::ALT | Qt::Key_F));
  QMenu* file = c.exitAction->associatedObjects().isEmpty()
                    ? nullptr
                    : qobject_cast<QMenu*>(c.exitAction->associatedObjects().first());
  ASSERT_TRUE(file);
  EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
  file->hide();
}

// Escape and Ctrl+W close the text editor as its frame's button does: at once when nothing
// changed, and after asking when something did, where No keeps it open.
TEST_P(KeyboardTest, EscapeAndCtrlWCloseTheEditorAskingFirstWhenChanged) {
  const auto openEditor = [&]() -> QPointer<TextEditorWindow> {
    Activate();
    FocusRow(0);
    Press(QKeySequence(Qt::Key_Return));
    TextEditorWindow* editor = h.window().feature<EditFeature>()->editor();
    if (editor) {
      // The keys go to the window a person works in: the editor, once it is the active one.
      editor->activateWindow();
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == editor; }, 20000));
    }
    return editor;
  };
  const auto closed = [](const QPointer<TextEditorWindow>& editor) {
    return QTest::qWaitFor([&] { return !editor || !editor->isVisible(); }, 20000);
  };
  for (const QKeySequence& key :
       {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
    SCOPED_TRACE(key.toString().toStdString());
    QPointer<TextEditorWindow> editor = openEditor();
    ASSERT_TRUE(editor);
    QTest::keySequence(editor->box(), key);
    EXPECT_TRUE(closed(editor));
    EXPECT_TRUE(h.prompts.unanswered.empty() && h.prompts.asked.empty());

    editor = openEditor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor->box(), "x");
    h.prompts.QueueConfirm(false);
    QTest::keySequence(editor->box(), key);
    ASSERT_EQ(h.prompts.asked.size(), 1u);
    EXPECT_EQ(h.prompts.asked.back().kind, QStringLiteral("confirm"));
    EXPECT_TRUE(editor && editor->isVisible()) << "No keeps the changed text open";
    h.prompts.QueueConfirm(true);
    QTest::keySequence(editor->box(), key);
    EXPECT_TRUE(closed(editor));
    h.prompts.asked.clear();
  }
}

// A menu opened from the keyboard and left with Escape, Escape gives the focus back to the row
// it came from, whether the bar's own key opened it (English titles mark their letter) or the
// window's (the Chinese titles have none).
TEST_P(KeyboardTest, EscapeFromAMenuGivesTheFocusBack) {
  MainControls& c = h.controls();
  for (const QKeySequence& key :
       {QKeySequence(Qt::ALT | Qt::Key_F), QKeySequence(Qt::ALT | Qt::Key_B)}) {
    SCOPED_TRACE(key.toString().toStdString());
    Activate();
    FocusRow(1);
    Press(key);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget(); }, 20000));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 20000));
    Press(QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(QApplication::focusWidget(), c.mainList);
    // The row answers its keys again.
    QSignalSpy deleted(c.deleteAction, &QAction::triggered);
    Press(QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(deleted.count(), 1);
    WaitIdle();
  }
}

// Every key of the window stands beside an item of a menu, and each menu's items, in English,
// mark letters of their own; the Chinese titles stay the fixed texts, without a letter.
TEST_P(KeyboardTest, EveryKeyIsShownInAMenuAndEachEnglishItemHasItsOwnLetter) {
  MainControls& c = h.controls();
  const auto inMenu = [](QAction* a) {
    for (QObject* o : a->associatedObjects())
      if (qobject_cast<QMenu*>(o)) return true;
    return false;
  };
  for (QAction* a : {c.findAction, c.findNextAction, c.findPreviousAction, c.reloadAction,
                     c.openEntryAction, c.editRemarkAction, c.deleteAction, c.renameAction,
                     c.exportAction, c.copyNameAction, c.openZrkAction, c.exitAction})
    EXPECT_TRUE(inMenu(a) && !a->shortcut().isEmpty()) << a->text().toStdString();
  QAction* up = nullptr;
  for (QAction* a : c.contextMenu->actions())
    if (a->shortcuts().contains(QKeySequence(Qt::Key_Backspace))) up = a;
  ASSERT_TRUE(up) << "Backspace is shown in the menu of the lists";
  EXPECT_TRUE(up->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Up)));

  QMenuBar* bar = h.window().menuBar();
  QStringList titles;
  for (QAction* title : bar->actions()) titles << title->text();
  if (GetParam() == UiLanguage::Chinese) {
    EXPECT_EQ(titles, (QStringList{"文件", "选项", "浏览", "插件", "帮助_教学"}));
    return;
  }
  // The bar, then every menu and submenu; the recent packs are numbered instead, and "zrk" is
  // a name.
  QList<QList<QAction*>> menus{bar->actions(), c.contextMenu->actions()};
  for (QMenu* menu : bar->findChildren<QMenu*>())
    if (menu != c.recentMenu) menus << menu->actions();
  for (const QList<QAction*>& items : menus) {
    QSet<QKeySequence> letters;
    for (QAction* a : items) {
      if (a->isSeparator() || a->text() == QStringLiteral("zrk")) continue;
      const QKeySequence letter = QKeySequence::mnemonic(a->text());
      EXPECT_FALSE(letter.isEmpty()) << a->text().toStdString();
      EXPECT_FALSE(letters.contains(letter)) << a->text().toStdString();
      letters.insert(letter);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, KeyboardTest,
                         ::testing::Values(UiLanguage::Chinese, UiLanguage::English),
                         [](const auto& info) {
                           return info.param == UiLanguage::English ? "English" : "Chinese";
                         });

}  // namespace
}  // namespace zrkview::test
