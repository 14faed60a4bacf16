#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/UiText.h"

class QAction;
class QComboBox;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace zrkview {

class MainWindow;

/// Key of section "配置" in Config.ini whose text, when set, replaces the built-in patch
/// index key. The key is never shown or logged.
inline const QString KEY_PATCH_INDEX_KEY = QStringLiteral("补丁密钥");
/// Filter of the save dialog, and the extension a name typed without one gets.
inline constexpr UiText PATCH_FILTER =
    QT_TRANSLATE_NOOP("zrkview", "patch二代（*.patch2）|*.patch2");
inline const QString PATCH_EXTENSION = QStringLiteral("patch2");

/// The patch builder window "补丁生成": a list of entries to put into a patch file, the
/// format box, a progress bar and the button "生成", which writes the patch. It holds entry
/// indexes, not entries; its owner empties it when another table is listed.
class PatchWindow : public QWidget {
  Q_OBJECT
 public:
  /// Design size of the window.
  static constexpr int DESIGN_WIDTH = 380;
  static constexpr int DESIGN_HEIGHT = 280;
  /// Columns of the patch list.
  enum Column { COLUMN_KIND = 0, COLUMN_FILE = 1, COLUMN_ID = 2 };

  /// A window of `main`, at its design size; copies the packed key into the state and picks
  /// "*.patch2".
  explicit PatchWindow(MainWindow& main);

  /// Appends a row "新增", `name` (UTF-8, for the eye only), `index`.
  void AppendRow(const QString& name, size_t index);
  /// Removes every row.
  void Clear();
  /// Follows a removal from the table: rows of removed entries go, later ones move down.
  void EntriesRemoved(const std::vector<size_t>& removed);
  /// Number of rows.
  int RowCount() const;
  /// Text of a row's column.
  QString RowText(int row, int column) const;
  /// The lowest-numbered selected row, or -1.
  int FirstSelectedRow() const;

  /// Opens the menu "菜单" at `globalPos`; "删除" is offered only when a row is selected.
  void ShowPatchListMenu(const QPoint& globalPos);
  /// "与旧数据包比较…": asks for an older pack, compares the open pack with it, adds rows for
  /// the entries added or changed since, and selects exactly their rows.
  void CompareWithOlderPack();
  /// "删除": removes the first selected row only.
  void DeletePatchRow();
  /// "设置作者信息": a notice that author information belongs to another format.
  void SetAuthorInfo();
  /// The user picked item `index` of the format box: "*.sfp" is refused.
  void PatchFormatChosen(int index);
  /// "生成": asks for a file and writes the listed entries into it.
  void WritePatch();

  QTreeWidget* patchList() const { return list_; }
  QProgressBar* progressBar() const { return progress_; }
  QComboBox* formatBox() const { return format_; }
  QPushButton* buildButton() const { return build_; }
  QMenu* menu() const { return menu_; }
  QAction* deleteAction() const { return deleteAction_; }
  QAction* authorAction() const { return authorAction_; }
  QAction* compareAction() const { return compareAction_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  /// Places the controls for the current size: the list grows, the bottom row follows.
  void LayOut();
  /// The key text of this build: the setting when one is set, else the built-in key.
  std::optional<std::string> KeyText();
  /// The entry indexes of the rows, in order; a message and nothing when a row holds none.
  std::optional<std::vector<size_t>> RowEntries();
  /// The path the user chooses, with the default extension; empty when cancelled.
  QString ChooseOutput();
  /// Where a chooser starts: beside the open pack or in the export folder (the first that
  /// exists, in the order asked), else the home folder.
  QString StartFolder(bool packFirst) const;

  MainWindow& main_;
  QTreeWidget* list_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QComboBox* format_ = nullptr;
  QPushButton* build_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QAction* authorAction_ = nullptr;
  QAction* compareAction_ = nullptr;
  /// The file chosen in the previous build of this window, proposed again.
  QString lastOutput_;
};

}  // namespace zrkview
