#include "edit/TextEditorWindow.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QResizeEvent>

namespace zrkview {

TextEditorWindow::TextEditorWindow(QWidget* owner) : QMainWindow(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
  saveAction_ = file->addAction(QStringLiteral("保存"));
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
}

size_t TextEditorWindow::EntryIndex() const {
  bool ok = false;
  const qulonglong index = box_->property("tag").toString().toULongLong(&ok);
  return ok ? size_t(index) : 0;
}

QString TextEditorWindow::Text() const { return box_->toPlainText(); }

void TextEditorWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The rule is stated on the window's outer size; before a window manager has framed the
  // window, the frame is the window itself.
  const QSize outer = frameGeometry().size();
  box_->resize(std::max(0, outer.width() - 15), std::max(0, outer.height() - 55));
}

}  // namespace zrkview
