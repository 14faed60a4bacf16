#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace zrkview {

/// The 350 × 350 drawing area of the image preview: a grey background, the image centred
/// (scaled down so that its longer side is 350 when a side is larger than the area), and its
/// size in white at the top left. It draws what it was last given on every repaint.
class PreviewCanvas : public QWidget {
  Q_OBJECT
 public:
  /// Side of the square area in pixels.
  static constexpr int SIDE = 350;
  /// The background, opaque mid-grey.
  static constexpr QRgb BACKGROUND = 0xFF808080;

  explicit PreviewCanvas(QWidget* parent = nullptr);

  /// Shows `image`; a null image shows the empty area with the caption "0 X 0". Scaling is
  /// done here, once, so that repaints only copy pixels.
  void SetImage(const QImage& image);

  /// The caption: width, " X ", height.
  const QString& caption() const { return caption_; }
  /// Where the image is drawn inside the area, in the area's coordinates; empty when none.
  const QRectF& imageRect() const { return imageRect_; }

  QSize sizeHint() const override { return {SIDE, SIDE}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage drawn_;  // the image at the size it is drawn, premultiplied for fast painting
  QRectF imageRect_;
  QString caption_ = QStringLiteral("0 X 0");
  QFont captionFont_;
};

/// Where an image of `width` × `height` lies in the area: centred, unscaled up to 350 pixels
/// in both directions, else scaled so that its longer side (the height when the sides are
/// equal) is exactly 350.
QRectF PreviewImageRect(int width, int height);

}  // namespace zrkview
