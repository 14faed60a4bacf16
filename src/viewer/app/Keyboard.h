#pragma once

class QAbstractItemView;
class QMainWindow;

namespace zrkview {

struct MainControls;

/// Gives the window's actions their keys, shown beside them in the menus, creates the actions
/// that have a key of the window and puts them into the menu 浏览 (find, find next and
/// previous, load again), adds the keys of the lists to the menu "菜单" (open, edit the
/// remark, up a folder), and lets Alt plus a letter open each menu of the bar. Handlers are
/// connected by the features, as for every other action; only "up a folder" is tied here to
/// what the folder list does with its own keys.
void AssignKeys(QMainWindow& window, MainControls& c);

/// Makes a view of entries answer the entry keys (Delete, F2, Enter, Ctrl+E, Ctrl+Shift+C,
/// Ctrl+M, Shift+F10, Menu) while it has the focus, and leave it on Tab. Every view that
/// shows entries is bound through here, so that all of them answer the same keys. F2 on
/// column `remarkColumn` edits the remark.
void BindEntryView(QAbstractItemView* view, MainControls& c, int remarkColumn);

}  // namespace zrkview
