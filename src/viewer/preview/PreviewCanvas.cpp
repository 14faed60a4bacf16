#include "preview/PreviewCanvas.h"

#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <vector>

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

// Averages k × k boxes of `src` into a premultiplied image k times smaller (partial boxes at
// the right and bottom edges count the pixels they have). Averaging with alpha as weight keeps
// the colour of transparent pixels from bleeding into their neighbours.
QImage BoxReduce(const QImage& src, int k) {
  const bool rgbaBytes = src.format() == QImage::Format_RGBA8888;
  const QImage in = rgbaBytes ? src : src.convertToFormat(QImage::Format_ARGB32);
  const int w = in.width(), h = in.height();
  const int ow = (w + k - 1) / k, oh = (h + k - 1) / k;
  QImage out(ow, oh, QImage::Format_ARGB32_Premultiplied);
  std::vector<uint32_t> sums(size_t(ow) * 4);
  for (int oy = 0; oy < oh; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    const int y0 = oy * k, y1 = std::min(h, y0 + k);
    for (int y = y0; y < y1; ++y) {
      const uchar* line = in.constScanLine(y);
      for (int ox = 0, x = 0; ox < ow; ++ox) {
        uint32_t* s = &sums[size_t(ox) * 4];
        for (const int xEnd = std::min(w, x + k); x < xEnd; ++x) {
          uint32_t r, g, b, a;
          if (rgbaBytes) {
            const uchar* p = line + size_t(x) * 4;
            r = p[0], g = p[1], b = p[2], a = p[3];
          } else {
            const QRgb p = reinterpret_cast<const QRgb*>(line)[x];
            r = qRed(p), g = qGreen(p), b = qBlue(p), a = qAlpha(p);
          }
          s[0] += r * a, s[1] += g * a, s[2] += b * a, s[3] += a;
        }
      }
    }
    QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(oy));
    for (int ox = 0; ox < ow; ++ox) {
      const uint32_t* s = &sums[size_t(ox) * 4];
      const uint32_t n = uint32_t(std::min(w, (ox + 1) * k) - ox * k) * uint32_t(y1 - y0);
      const uint32_t colourScale = 255 * n;
      o[ox] = qRgba(int((s[0] + colourScale / 2) / colourScale),
                    int((s[1] + colourScale / 2) / colourScale),
                    int((s[2] + colourScale / 2) / colourScale), int((s[3] + n / 2) / n));
    }
  }
  return out;
}

// `image` at `target` size, smoothly. A large reduction first averages whole boxes, which
// costs one pass over the pixels, so that only a small image is left for Qt's smooth scaling.
QImage ScaledForPreview(const QImage& image, QSize target) {
  const int k = std::min(image.width() / target.width(), image.height() / target.height());
  const QImage reduced = k >= 2 ? BoxReduce(image, k) : image;
  if (reduced.size() == target) return reduced;
  return reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
  drawn_ = (target == image.size() ? image : ScaledForPreview(image, target))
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
