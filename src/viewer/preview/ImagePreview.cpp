#include "preview/ImagePreview.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "preview/PreviewCanvas.h"
#include "preview/PreviewDecode.h"

namespace zrkview {

namespace {

// Where a piece of a long text that starts at `from` ends: after its 8,192nd line (a hex
// dump's 4,096 lines come in one piece), or at the text's end.
qsizetype PieceEnd(const QString& text, qsizetype from) {
  constexpr int LINES = 8192;
  qsizetype at = from;
  for (int line = 0; line < LINES; ++line) {
    const qsizetype next = text.indexOf(QLatin1Char('\n'), at);
    if (next < 0) return text.size();
    at = next + 1;
  }
  return at;
}

}  // namespace

ImagePreview::ImagePreview(QWidget* box, QWidget* overlay, QTimer* timer, QObject* parent)
    : QObject(parent), box_(box), overlay_(overlay), timer_(timer), canvas_(new PreviewCanvas) {
  auto* layout = new QVBoxLayout(box_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(canvas_);
  // The overlay is a frame around the picture box: the box lies over it, so only the
  // frame's edge takes the right button.
  box_->raise();
  for (QWidget* w : {overlay_, box_, static_cast<QWidget*>(canvas_)}) w->installEventFilter(this);
  timer_->stop();
  connect(timer_, &QTimer::timeout, canvas_, qOverload<>(&QWidget::update));
}

void ImagePreview::ShowImage(const zrk::Bytes& bytes, const QString& lowerExt) {
  ++textGeneration_;
  textPending_ = false;
  if (!IsShown() || ShowsText()) {
    timer_->start(FRAME_MS);
    if (text_) text_->hide();
    canvas_->show();
    box_->show();
    overlay_->show();
    box_->raise();
  }
  canvas_->SetImage(DecodePreviewImage(bytes, lowerExt));
}

void ImagePreview::SetTextView(QPlainTextEdit* view) {
  text_ = view;
  text_->hide();
  text_->setUndoRedoEnabled(false);  // read-only: pieces appended need no undo records
  box_->layout()->addWidget(text_);
  // A right click on the text hides the preview, as one on the picture's frame does.
  text_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(text_, &QWidget::customContextMenuRequested, this, &ImagePreview::HidePreview);
}

void ImagePreview::ShowText(const QString& text, bool fixedPitch) {
  if (!text_) return;
  timer_->stop();
  canvas_->hide();
  text_->setFont(fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                            : QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  // The document is made block by block, one per line: the 60,000 lines of a 1 MiB text
  // would hold the window for about 100 ms. The first lines show at once, the rest follow.
  ++textGeneration_;
  const qsizetype first = PieceEnd(text, 0);
  text_->setPlainText(text.left(first));
  textPending_ = false;
  AppendRest(text, first, textGeneration_);
  text_->show();
  box_->show();
  overlay_->show();
  box_->raise();
}

void ImagePreview::AppendRest(QString text, qsizetype from, uint64_t generation) {
  if (from >= text.size()) return;
  textPending_ = true;
  QTimer::singleShot(0, this, [this, text = std::move(text), from, generation]() mutable {
    if (generation != textGeneration_ || !text_) return;
    const qsizetype end = PieceEnd(text, from);
    // At the end of the document, away from the view's own cursor: the view stays where the
    // user scrolled it.
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text.mid(from, end - from));
    textPending_ = false;
    AppendRest(std::move(text), end, generation);
  });
}

bool ImagePreview::ShowsText() const { return text_ && !text_->isHidden(); }

void ImagePreview::HidePreview() {
  ++textGeneration_;
  textPending_ = false;
  box_->hide();
  overlay_->hide();
  timer_->stop();
}

bool ImagePreview::IsShown() const { return !box_->isHidden(); }

bool ImagePreview::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
    return QObject::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (watched == overlay_ && type == QEvent::MouseButtonPress &&
      mouse->button() == Qt::RightButton) {
    HidePreview();
    return true;
  }
  // The picture lies over the entry list: the left button goes through it to the rows
  // beneath, so that a row can be chosen with the mouse while the preview is shown.
  const bool left = mouse->button() == Qt::LeftButton ||
                    (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton));
  if (left && PassThrough(mouse)) return true;
  return QObject::eventFilter(watched, event);
}

bool ImagePreview::PassThrough(QMouseEvent* mouse) {
  QWidget* area = overlay_->parentWidget();
  if (!area) return false;
  const QPoint inArea = area->mapFromGlobal(mouse->globalPosition().toPoint());
  // The widget under the preview, found as if the preview were not there.
  QWidget* layers[] = {overlay_, box_, canvas_};
  for (QWidget* w : layers) w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  QWidget* beneath = area->childAt(inArea);
  for (QWidget* w : layers) w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  if (!beneath) return false;
  QMouseEvent forwarded(mouse->type(), beneath->mapFromGlobal(mouse->globalPosition()),
                        mouse->scenePosition(), mouse->globalPosition(), mouse->button(),
                        mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
  QCoreApplication::sendEvent(beneath, &forwarded);
  return true;
}

}  // namespace zrkview
