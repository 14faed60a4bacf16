#include "preview/PreviewCanvas.h"

#include <QFontDatabase>
#include <QPainter>

namespace zrkview {
namespace {

// The caption font: 宋体 where it is installed, else a CJK font that is, so that the digits and
// any text drawn there look as the game's tools do.
QFont CaptionFont() {
  QFont font;
  QStringList families = {QStringLiteral("宋体"), QStringLiteral("SimSun"),
                          QStringLiteral("NSimSun")};
  for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
    if (!families.contains(family)) families << family;
  }
  font.setFamilies(families);
  font.setPixelSize(12);
  return font;
}

}  // namespace

QRectF PreviewImageRect(int width, int height) {
  const double side = PreviewCanvas::SIDE;
  const double w = width, h = height;
  if (w > side || h > side) {
    const double s = w > h ? side / w : side / h;
    return {side / 2 - w * s / 2, side / 2 - h * s / 2, w * s, h * s};
  }
  return {side / 2 - w / 2, side / 2 - h / 2, w, h};
}

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent), captionFont_(CaptionFont()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(SIDE, SIDE);
}

void PreviewCanvas::SetImage(const QImage& image) {
  caption_ = QStringLiteral("%1 X %2").arg(image.width()).arg(image.height());
  if (image.isNull()) {
    drawn_ = QImage();
    imageRect_ = QRectF();
    update();
    return;
  }
  imageRect_ = PreviewImageRect(image.width(), image.height());
  const QSize target(qMax(1, qRound(imageRect_.width())), qMax(1, qRound(imageRect_.height())));
  drawn_ = (target == image.size()
                ? image
                : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  update();
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(BACKGROUND));
  if (!drawn_.isNull()) painter.drawImage(imageRect_.topLeft(), drawn_);
  painter.setFont(captionFont_);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(20, 0, SIDE - 20, SIDE),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
}

}  // namespace zrkview
