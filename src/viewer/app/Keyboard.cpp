#include "app/Keyboard.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

#include "app/MainControls.h"
#include "app/MainWindow.h"
#include "browse/BrowseFeature.h"
#include "browse/FolderView.h"

namespace zrkview {
namespace {

// The window's words, in the window's translation context.
struct Text {
  Q_DECLARE_TR_FUNCTIONS(zrkview::MainWindow)
};

QAction* MakeAction(QMainWindow& window, const QString& text, const QList<QKeySequence>& keys,
                    Qt::ShortcutContext context = Qt::WindowShortcut) {
  auto* action = new QAction(text, &window);
  action->setShortcuts(keys);
  action->setShortcutContext(context);
  return action;
}

// The entry actions act on the view that has the focus, so their keys count only there: Delete
// in the search box deletes text, not entries.
void SetEntryKey(QAction* action, const QList<QKeySequence>& keys) {
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

// The menu of the bar that holds `item`, or null.
QAction* MenuHolding(QMenuBar* bar, QAction* item) {
  for (QAction* a : bar->actions())
    if (a->menu() && a->menu()->actions().contains(item)) return a;
  return nullptr;
}

// Alt plus a letter opens a menu of the bar. A title that underlines its letter (the English
// ones) gets the key from the menu bar itself. The Chinese titles are fixed texts with no letter
// in them, so their keys are bound here, and open the menu as the bar's own keys do: the focus
// stays where it was, and the bar gives it back when the menu is left with Escape, Escape.
void BindMenuKey(QMainWindow& window, QAction* menu, Qt::Key letter) {
  if (!menu || !QKeySequence::mnemonic(menu->text()).isEmpty()) return;
  QMenuBar* bar = window.menuBar();
  auto* key = new QShortcut(QKeySequence(Qt::ALT | letter), &window);
  QObject::connect(key, &QShortcut::activated, bar, [bar, menu] { bar->setActiveAction(menu); });
}

// A hint on a button: the key that does what it does.
void ShowKeyOnButton(QPushButton* button, const QKeySequence& key) {
  button->setToolTip(key.toString(QKeySequence::NativeText));
}

// F2 on the remark column edits the remark, not the name; Shift+F10 and the Menu key open
// "菜单" at the current row rather than at the mouse pointer.
class EntryViewKeys : public QObject {
 public:
  EntryViewKeys(QAbstractItemView* view, MainControls& c, int remarkColumn)
      : QObject(view), view_(view), c_(c), remarkColumn_(remarkColumn) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != view_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool remarkKey = key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier &&
                           view_->currentIndex().isValid() &&
                           view_->currentIndex().column() == remarkColumn_;
    if (!remarkKey) return false;
    // Claimed at the override, the key comes to the view instead of starting "重命名".
    event->accept();
    if (type == QEvent::KeyPress) c_.editRemarkAction->trigger();
    return true;
  }

 private:
  QAbstractItemView* view_;
  MainControls& c_;
  int remarkColumn_;
};

}  // namespace

void AssignKeys(QMainWindow& window, MainControls& c) {
  SetEntryKey(c.deleteAction, {QKeySequence::Delete});
  SetEntryKey(c.renameAction, {QKeySequence(Qt::Key_F2)});
  SetEntryKey(c.exportAction, {QKeySequence(Qt::CTRL | Qt::Key_E)});
  SetEntryKey(c.copyNameAction, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)});
  c.openZrkAction->setShortcut(QKeySequence::Open);
  // Spelled out: not every platform theme binds the standard Quit key.
  c.exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  // The menu item's text, apart from the words of the same action elsewhere (the search box
  // is named "查找" too, and a screen reader must not read its letter mark).
  c.findAction = MakeAction(window, Text::tr("查找", "menu item"), {QKeySequence::Find});
  c.findNextAction = MakeAction(window, Text::tr("查找下一个"), {QKeySequence(Qt::Key_F3)});
  c.findPreviousAction =
      MakeAction(window, Text::tr("查找上一个"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)});
  c.reloadAction = MakeAction(window, Text::tr("重新载入数据包"), {QKeySequence(Qt::Key_F5)});
  // Enter first, so that the menu names the key as people call it.
  c.openEntryAction = MakeAction(window, Text::tr("打开"),
                                 {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)},
                                 Qt::WidgetWithChildrenShortcut);
  c.entryMenuAction = MakeAction(
      window, Text::tr("菜单"), {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)},
      Qt::WidgetWithChildrenShortcut);
  c.editRemarkAction =
      MakeAction(window, Text::tr("编辑备注"), {QKeySequence(Qt::CTRL | Qt::Key_M)},
                 Qt::WidgetWithChildrenShortcut);
  window.addActions({c.findAction, c.findNextAction, c.findPreviousAction, c.reloadAction});

  ShowKeyOnButton(c.findNextButton, QKeySequence(Qt::Key_F3));
  ShowKeyOnButton(c.manageButton, QKeySequence::Open);

  QMenuBar* bar = window.menuBar();
  QAction* file = MenuHolding(bar, c.exitAction);
  QAction* options = MenuHolding(bar, c.optionsAction);
  QAction* help = MenuHolding(bar, c.helpAction);
  const QList<QAction*> menus = bar->actions();
  const qsizetype afterOptions = menus.indexOf(options) + 1;
  QAction* plugins = options && afterOptions < menus.size() ? menus[afterOptions] : nullptr;

  // Every key of the window stands beside an item where a person looks for it. The window's
  // own keys get a menu of their own, 浏览, between 选项 and 插件, so that the fixed menus keep
  // their items and their order. These actions are the window's already: the menu adds no
  // place where their keys fire.
  auto* browse = new QMenu(Text::tr("浏览"), bar);
  browse->addActions({c.findAction, c.findNextAction, c.findPreviousAction});
  browse->addSeparator();
  browse->addAction(c.reloadAction);
  bar->insertMenu(plugins, browse);

  // The keys of a list go after the fixed items of its menu "菜单", which is the lists' own:
  // put there, they fire nowhere else (an item of the bar would also fire while the bar has
  // the focus, and Enter there opens a menu). The folder list answers Backspace and Alt+Up
  // itself; the item does what they do.
  c.contextMenu->addSeparator();
  c.contextMenu->addActions({c.openEntryAction, c.editRemarkAction});
  const QList<QKeySequence> upKeys{QKeySequence(Qt::Key_Backspace),
                                   QKeySequence(Qt::ALT | Qt::Key_Up)};
  QAction* up = c.contextMenu->addAction(Text::tr("上一级文件夹"));
  up->setShortcuts(upKeys);
  up->setToolTip(QKeySequence::listToString(upKeys, QKeySequence::NativeText));
  c.contextMenu->setToolTipsVisible(true);
  auto* main = qobject_cast<MainWindow*>(&window);
  QObject::connect(up, &QAction::triggered, &window, [main] {
    if (auto* browse = main ? main->feature<BrowseFeature>() : nullptr) browse->folderView()->Up();
  });
  QObject::connect(c.contextMenu, &QMenu::aboutToShow, up,
                   [up, view = c.folderView] { up->setVisible(!view->isHidden()); });

  BindMenuKey(window, file, Qt::Key_F);
  BindMenuKey(window, options, Qt::Key_O);
  BindMenuKey(window, browse->menuAction(), Qt::Key_B);
  BindMenuKey(window, plugins, Qt::Key_P);
  BindMenuKey(window, help, Qt::Key_H);
}

void BindEntryView(QAbstractItemView* view, MainControls& c, int remarkColumn) {
  // Tab leaves the list for the next control instead of walking its cells.
  view->setTabKeyNavigation(false);
  view->addActions({c.editAction, c.openWithAction, c.replaceAction, c.exportAction,
                    c.exportTreeAction, c.exportPngAction, c.makePatchAction, c.copyNameAction,
                    c.addNewFileAction, c.renameAction, c.deleteAction, c.openEntryAction,
                    c.entryMenuAction, c.editRemarkAction});
  view->installEventFilter(new EntryViewKeys(view, c, remarkColumn));
}

}  // namespace zrkview
