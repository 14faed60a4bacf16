#include "edit/TextEditorWindow.h"

#include <QAction>
#include <QColor>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTextCursor>

namespace zrkview {

TextEditorWindow::TextEditorWindow(QWidget* owner) : QMainWindow(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  QMenu* file = menuBar()->addMenu(tr("文件"));
  saveAction_ = file->addAction(tr("保存"));
  saveAction_->setShortcut(QKeySequence::Save);
  connect(saveAction_, &QAction::triggered, this, &TextEditorWindow::SaveRequested);

  // The box is placed by hand, not by a layout: its size follows the window by a fixed rule.
  auto* area = new QWidget(this);
  setCentralWidget(area);
  box_ = new QPlainTextEdit(area);
  box_->setObjectName(QStringLiteral("编辑框1"));
  box_->move(0, 0);
  // Configuration texts are line-oriented: no wrapping, scroll bars as needed.
  box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  resize(450, 450);
}

void TextEditorWindow::ShowEntry(size_t index, std::string gbkName, const QString& caption,
                                 const EditorText& text) {
  setWindowTitle(caption);
  box_->setPlainText(text.text);
  box_->setProperty("tag", QString::number(index));
  entryName_ = std::move(gbkName);
  lineBreak_ = text.lineBreak;

  // A text that cannot be saved is shown read-only, its undecodable bytes marked, with the
  // reason in a line below the box for as long as it is shown.
  readOnlyReason_ = text.readOnly ? text.readOnlyReason : QString();
  box_->setReadOnly(text.readOnly);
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
    // The wrapped line's height is known once the bar is laid out.
    statusBar()->installEventFilter(this);
  }
  if (reasonLine_) {
    reasonLine_->setText(readOnlyReason_);
    statusBar()->setVisible(text.readOnly);
  }
  PlaceBox();
}

size_t TextEditorWindow::EntryIndex() const {
  bool ok = false;
  const qulonglong index = box_->property("tag").toString().toULongLong(&ok);
  return ok ? size_t(index) : 0;
}

QString TextEditorWindow::Text() const { return box_->toPlainText(); }

void TextEditorWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceBox();
}

bool TextEditorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (reasonLine_ && watched == statusBar() && event->type() == QEvent::Resize) PlaceBox();
  return QMainWindow::eventFilter(watched, event);
}

void TextEditorWindow::PlaceBox() {
  // The rule is stated on the window's outer size; before a window manager has framed the
  // window, the frame is the window itself. A read-only text's reason line takes its
  // height off the box, so that the box's lower edge stays in view.
  const QSize outer = frameGeometry().size();
  int reasonLine = 0;
  if (IsReadOnly() && reasonLine_)
    reasonLine = std::max(statusBar()->height(), statusBar()->sizeHint().height());
  box_->resize(std::max(0, outer.width() - 15), std::max(0, outer.height() - 55 - reasonLine));
}

}  // namespace zrkview
