#pragma once

#include <QObject>
#include <QString>

#include "app/UiText.h"

class QTableView;

namespace zrkview {

class MainWindow;

/// Texts of the remark dialog.
inline constexpr UiText REMARK_CAPTION = QT_TRANSLATE_NOOP("zrkview", "请为以下文件输入备注");
inline constexpr UiText REMARK_PROMPT_TAIL = QT_TRANSLATE_NOOP("zrkview", "\r\n备注为：");
/// A double-click left of this x (inside the list) copies the name instead: the remark
/// column starts at 550.
inline constexpr int REMARK_COLUMN_X = 555;

/// Double-clicks on either list: copy the entry's name, or edit its remark.
class RemarkEditor : public QObject {
  Q_OBJECT
 public:
  explicit RemarkEditor(MainWindow& window);

  /// Acts on the list's first selected row after a double-click at `x` inside the list.
  void DoubleClicked(QTableView* list, int x);
  /// Asks for entry `index`'s remark and keeps it.
  void EditRemark(size_t index);
  /// Asks for the remark of the list's first selected entry and stores it (Ctrl+M, F2 on the
  /// remark column, a double-click on it).
  void EditRemark(QTableView* list);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow& window_;
  // Kept here: the filter also sees events while the window is being destroyed.
  QTableView* mainList_ = nullptr;
  QTableView* resultList_ = nullptr;
};

}  // namespace zrkview
