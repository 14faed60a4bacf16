#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "core/base/Bytes.h"

class QMouseEvent;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace zrkview {

class PreviewCanvas;

/// The image preview's behaviour around the canvas: showing the picture box and its overlay
/// frame with the 30 ms redraw timer on the first image, hiding all three again, and the
/// right button on the overlay that hides them. The left button passes through the picture
/// to the entry list beneath.
class ImagePreview : public QObject {
  Q_OBJECT
 public:
  /// Redraw period while an image is shown, in milliseconds.
  static constexpr int FRAME_MS = 30;

  /// Puts a canvas inside `box` (the picture box) and takes the right button on `overlay`.
  /// Nothing is shown and `timer` stays stopped until the first image.
  ImagePreview(QWidget* box, QWidget* overlay, QTimer* timer, QObject* parent = nullptr);

  /// Shows the unpacked bytes of an image entry. Bytes that do not decode show the empty
  /// area with the caption "0 X 0", without a message.
  void ShowImage(const zrk::Bytes& bytes, const QString& lowerExt);
  /// Takes `view` into the picture box for text previews; it stays hidden until ShowText.
  void SetTextView(QPlainTextEdit* view);
  /// Shows text in the picture box instead of a picture; the redraw timer stops. The text
  /// view takes the mouse itself, so that it can be scrolled and its text chosen. A long text
  /// shows its first lines at once and gets the rest a piece per turn of the event loop.
  void ShowText(const QString& text, bool fixedPitch);
  /// True while lines of the shown text are still to come.
  bool TextPending() const { return textPending_; }
  /// Hides the picture box and the overlay and stops the timer; the image stays loaded.
  void HidePreview();
  /// True while the picture box is shown.
  bool IsShown() const;
  /// True while it shows text.
  bool ShowsText() const;

  PreviewCanvas* canvas() const { return canvas_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Hands a left-button event to the widget beneath the preview; false when there is none.
  bool PassThrough(QMouseEvent* mouse);

  QWidget* box_;
  QWidget* overlay_;
  QTimer* timer_;
  PreviewCanvas* canvas_;
  QPlainTextEdit* text_ = nullptr;
  uint64_t textGeneration_ = 0;  // a newer text or picture stops the pieces of an older one
  bool textPending_ = false;

  void AppendRest(QString text, qsizetype from, uint64_t generation);
};

}  // namespace zrkview
