#include "edit/TextEditorWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zrkview {

TextEditorWindow::TextEditorWindow(QWidget* owner) : QMainWindow(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  QMenu* file = menuBar()->addMenu(tr("文件"));
  saveAction_ = file->addAction(tr("保存"));
  saveAction_->setShortcut(QKeySequence::Save);
  connect(saveAction_, &QAction::triggered, this, &TextEditorWindow::SaveRequested);
  // Escape and Ctrl+W close the editor as its frame's button does, asking first about unsaved
  // changes. The menu shows Ctrl+W; the tip names both keys.
  closeAction_ = file->addAction(tr("关闭"));
  const QList<QKeySequence> closeKeys{QKeySequence(Qt::CTRL | Qt::Key_W),
                                      QKeySequence(Qt::Key_Escape)};
  closeAction_->setShortcuts(closeKeys);
  closeAction_->setToolTip(QKeySequence::listToString(closeKeys, QKeySequence::NativeText));
  file->setToolTipsVisible(true);
  connect(closeAction_, &QAction::triggered, this, &QWidget::close);

  // The box fills the window between the menu and the line below it: the design's rule
  // (the outer size less 15 and 55) is what the frame and menu of its system took, and here
  // left a strip uncovered.
  auto* area = new QWidget(this);
  setCentralWidget(area);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new QPlainTextEdit(area);
  layout->addWidget(box_);
  box_->setObjectName(QStringLiteral("编辑框1"));
  box_->setAccessibleName(tr("文件内容"));
  // Configuration texts are line-oriented: no wrapping, scroll bars as needed.
  box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  connect(box_->document(), &QTextDocument::modificationChanged, this,
          &TextEditorWindow::ShowCaption);
  resize(450, 450);
}

bool TextEditorWindow::IsModified() const { return box_->document()->isModified(); }

void TextEditorWindow::MarkSaved() { box_->document()->setModified(false); }

bool TextEditorWindow::MayDiscardChanges() {
  if (!IsModified() || !confirmDiscard_) return true;
  return confirmDiscard_(
      tr("对“%1”的修改还没有保存，会丢失。\n仍要放弃这些修改吗？").arg(caption_));
}

void TextEditorWindow::closeEvent(QCloseEvent* event) {
  if (!MayDiscardChanges()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TextEditorWindow::ShowCaption() {
  // The entry's name, marked while it holds unsaved changes and when it cannot be saved.
  QString caption = caption_;
  if (IsModified()) caption = QStringLiteral("* ") + caption;
  if (IsReadOnly()) caption += tr(" [只读]");
  setWindowTitle(caption);
}

void TextEditorWindow::ShowEntry(size_t index, std::string gbkName, const QString& caption,
                                 const EditorText& text) {
  caption_ = caption;
  box_->setPlainText(text.text);
  box_->setProperty("tag", QString::number(index));
  entryName_ = std::move(gbkName);
  lineBreak_ = text.lineBreak;

  // A text that cannot be saved is shown read-only, its undecodable bytes marked, with the
  // reason in a line below the box for as long as it is shown.
  readOnlyReason_ = text.readOnly ? text.readOnlyReason : QString();
  box_->setReadOnly(text.readOnly);
  saveAction_->setEnabled(!text.readOnly);
  box_->document()->setModified(false);
  ShowCaption();
  QList<QTextEdit::ExtraSelection> marks;
  for (const auto& [start, length] : text.marks) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(box_->document());
    mark.cursor.setPosition(start);
    mark.cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(0xFF, 0xC8, 0xC8));
    mark.format.setForeground(QColor(0xA0, 0x00, 0x00));
    marks.append(mark);
  }
  box_->setExtraSelections(marks);
  if (text.readOnly && !reasonLine_) {
    // Wrapped, so that the whole reason shows at the window's first width.
    reasonLine_ = new QLabel(this);
    reasonLine_->setObjectName(QStringLiteral("只读原因"));
    reasonLine_->setWordWrap(true);
    statusBar()->addWidget(reasonLine_, 1);
    statusBar()->setSizeGripEnabled(false);
  }
  if (reasonLine_) {
    reasonLine_->setText(readOnlyReason_);
    statusBar()->setVisible(text.readOnly);
  }
}

size_t TextEditorWindow::EntryIndex() const {
  bool ok = false;
  const qulonglong index = box_->property("tag").toString().toULongLong(&ok);
  return ok ? size_t(index) : 0;
}

QString TextEditorWindow::Text() const { return box_->toPlainText(); }

}  // namespace zrkview
