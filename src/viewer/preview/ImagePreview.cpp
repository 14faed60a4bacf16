#include "preview/ImagePreview.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "preview/PreviewCanvas.h"
#include "preview/PreviewDecode.h"

namespace zrkview {

ImagePreview::ImagePreview(QWidget* box, QWidget* overlay, QTimer* timer, QObject* parent)
    : QObject(parent), box_(box), overlay_(overlay), timer_(timer), canvas_(new PreviewCanvas) {
  auto* layout = new QVBoxLayout(box_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(canvas_);
  // The overlay is a frame around the picture box: the box lies over it, so only the
  // frame's edge takes the right button.
  box_->raise();
  overlay_->installEventFilter(this);
  timer_->stop();
  connect(timer_, &QTimer::timeout, canvas_, qOverload<>(&QWidget::update));
}

void ImagePreview::ShowImage(const zrk::Bytes& bytes, const QString& lowerExt) {
  if (!IsShown()) {
    timer_->start(FRAME_MS);
    box_->show();
    overlay_->show();
    box_->raise();
  }
  canvas_->SetImage(DecodePreviewImage(bytes, lowerExt));
}

void ImagePreview::HidePreview() {
  box_->hide();
  overlay_->hide();
  timer_->stop();
}

bool ImagePreview::IsShown() const { return !box_->isHidden(); }

bool ImagePreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == overlay_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    HidePreview();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zrkview
