#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <string>

#include "edit/EditorText.h"

class QAction;
class QLabel;
class QPlainTextEdit;

namespace zrkview {

/// The text editor window: the menu 文件 › 保存, 关闭 and one edit box at the top-left corner. The
/// edit box's "tag" property holds the edited entry's index as decimal text.
class TextEditorWindow : public QMainWindow {
  Q_OBJECT
 public:
  /// A window owned by `owner` (not modal), 450 × 450, deleted when closed.
  explicit TextEditorWindow(QWidget* owner);

  /// Asked before unsaved changes would be lost (closing the window, another entry shown);
  /// true lets them go. Without one they go without a question.
  void SetConfirmDiscard(std::function<bool(const QString& question)> confirm) {
    confirmDiscard_ = std::move(confirm);
  }
  /// True when the text was changed since it was shown or last saved.
  bool IsModified() const;
  /// After a save: the text as it stands is the entry's.
  void MarkSaved();
  /// Asks whether unsaved changes may go; true when there are none or the user agrees.
  bool MayDiscardChanges();

  /// Shows an entry's text, replacing whatever the box held; unsaved changes are dropped.
  void ShowEntry(size_t index, std::string gbkName, const QString& caption, const EditorText& text);

  /// The edited entry's index, read from the edit box's tag; 0 when none.
  size_t EntryIndex() const;
  /// The GBK name the entry had when it was opened, to check that the index still names it.
  const std::string& EntryName() const { return entryName_; }
  /// The line break the entry's text uses.
  LineBreak lineBreak() const { return lineBreak_; }
  /// From now on the text is saved with this line break (after the user agreed to it).
  void SetLineBreak(LineBreak lineBreak) { lineBreak_ = lineBreak; }
  /// True when the text cannot be saved; ReadOnlyReason() says why.
  bool IsReadOnly() const { return !readOnlyReason_.isEmpty(); }
  const QString& ReadOnlyReason() const { return readOnlyReason_; }
  /// The text as the box holds it, with "\n" between lines.
  QString Text() const;

  QPlainTextEdit* box() const { return box_; }
  QAction* saveAction() const { return saveAction_; }
  /// 文件 › 关闭 (Ctrl+W, Escape): closes the window as its frame's button does.
  QAction* closeAction() const { return closeAction_; }
  /// The line below the box that says why a text cannot be saved; null until one was shown.
  QLabel* reasonLine() const { return reasonLine_; }

 signals:
  /// 文件 › 保存 was chosen.
  void SaveRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPlainTextEdit* box_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* closeAction_ = nullptr;
  void ShowCaption();
  std::function<bool(const QString&)> confirmDiscard_;
  QString caption_;  // the entry's name as shown

  std::string entryName_;
  LineBreak lineBreak_ = LineBreak::CrLf;
  QString readOnlyReason_;
  QLabel* reasonLine_ = nullptr;  // below the box, while a read-only text is shown
};

}  // namespace zrkview
