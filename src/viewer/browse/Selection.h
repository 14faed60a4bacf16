#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string_view>

#include "core/base/Bytes.h"

class QTableView;

namespace zrk {
class FolderIndex;
class Pack;
}  // namespace zrk

namespace zrkview {

class MainWindow;

/// Puts an entry name on the clipboard as text. Invalid GBK bytes keep their %XX form, which
/// is also how zrk addresses such a name.
void CopyNameToClipboard(std::string_view gbkName);

/// The unpacked content of entry `index` for a preview, or nothing when it does not unpack
/// within `maxBytes`.
zrk::Bytes ReadForPreview(const zrk::Pack& pack, size_t index, size_t maxBytes);

/// Ties the entry lists to what acts on one entry: the property panel, the previews, the
/// context menu "菜单" and "复制文件名". In the folder view, the panel and the preview follow the
/// chosen rows of its list whatever changes them (a click, a key, a folder opened, a rebuild
/// after a write), and a folder row shows the folder; the menu offers what a folder takes.
class Selection : public QObject {
  Q_OBJECT
 public:
  explicit Selection(MainWindow& window);

  /// Shows the entry of the list's first selected row in the property panel and hands its
  /// bytes to the preview its extension calls for. Nothing happens when no row is selected,
  /// except in the folder view's list, whose panel then empties; a folder row there shows the
  /// folder: its name, its files' sizes, and no preview.
  void ShowEntry(QTableView* list);
  /// Opens "菜单" at the pointer when the list has a selected row.
  void ShowContextMenu(QTableView* list);
  /// Shift+F10 and the Menu key: opens "菜单" at the current row of the list that has the
  /// focus (else the active list) when it has a selected row.
  void ShowContextMenuAtCurrentRow();
  /// Puts the name of the active list's first selected entry on the clipboard; of a folder
  /// row, the folder's as entry names begin with it ("..\data\ui\").
  void CopyEntryName();
  /// Enables the menu's items for the active list's chosen rows: a folder row cannot be
  /// edited, replaced or opened with another program; "导出为PNG" needs a picture.
  void UpdateEntryActions();
  /// Makes the six boxes of the property panel editable (they stay a display: nothing reads
  /// them back).
  void UnlockPropertyPanel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QTableView* list);
  /// The folder view's list changed (its rows, its choice or its current row): its first
  /// chosen row is shown once the window is idle, once however many changes came.
  void QueueFollow();
  void FollowFolderList();
  /// The preview moved to the other view's place: what it showed is hidden, and the view
  /// now in front shows its own row.
  void ViewMoved();
  /// Writes entry `index`'s fields into the panel's six boxes.
  void FillPanel(size_t index);
  /// A folder row of the folder view: its name and its files' sizes in the panel, no preview.
  void ShowFolder(const zrk::FolderIndex& index, uint32_t folder);
  /// Shows the panel's entry again after the table changed under it.
  void RefreshPanel();
  /// Empties the panel and stops the previews: the entry they showed is gone or elsewhere.
  void ForgetShownEntry();

  MainWindow& window_;
  QObject* unlockLabel_ = nullptr;  ///< kept: the filter also sees events while the window dies
  size_t shownIndex_ = 0;           ///< the entry the panel was last filled with
  /// What the folder view's list last showed ("e12", "fdata\ui"); empty when nothing of it.
  QString shownKey_;
  bool followQueued_ = false;
};

}  // namespace zrkview
