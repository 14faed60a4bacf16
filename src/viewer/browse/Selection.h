#pragma once

#include <QObject>
#include <string_view>

#include "core/base/Bytes.h"

class QTableView;

namespace zrk {
class Pack;
}

namespace zrkview {

class MainWindow;

/// Puts an entry name on the clipboard as text. Invalid GBK bytes keep their %XX form, which
/// is also how zrk addresses such a name.
void CopyNameToClipboard(std::string_view gbkName);

/// The unpacked content of entry `index` for a preview, or nothing when it does not unpack
/// within `maxBytes`.
zrk::Bytes ReadForPreview(const zrk::Pack& pack, size_t index, size_t maxBytes);

/// Ties both entry lists to what acts on one entry: the property panel, the previews, the
/// context menu "菜单" and "复制文件名".
class Selection : public QObject {
  Q_OBJECT
 public:
  explicit Selection(MainWindow& window);

  /// Shows the entry of the list's first selected row in the property panel and hands its
  /// bytes to the preview its extension calls for. Nothing happens when no row is selected.
  void ShowEntry(QTableView* list);
  /// Opens "菜单" at the pointer when the list has a selected row.
  void ShowContextMenu(QTableView* list);
  /// Shift+F10 and the Menu key: opens "菜单" at the current row of the list that has the
  /// focus (else the active list) when it has a selected row.
  void ShowContextMenuAtCurrentRow();
  /// Puts the name of the active list's first selected entry on the clipboard.
  void CopyEntryName();
  /// Makes the six boxes of the property panel editable (they stay a display: nothing reads
  /// them back).
  void UnlockPropertyPanel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QTableView* list);
  /// Writes entry `index`'s fields into the panel's six boxes.
  void FillPanel(size_t index);
  /// Shows the panel's entry again after the table changed under it.
  void RefreshPanel();
  /// Empties the panel and stops the previews: the entry they showed is gone or elsewhere.
  void ForgetShownEntry();

  MainWindow& window_;
  QObject* unlockLabel_ = nullptr;  ///< kept: the filter also sees events while the window dies
  size_t shownIndex_ = 0;           ///< the entry the panel was last filled with
};

}  // namespace zrkview
