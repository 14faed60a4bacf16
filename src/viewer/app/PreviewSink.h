#pragma once

#include <QString>

#include "core/base/Bytes.h"

namespace zrkview {

/// What the selection hands to the preview subsystem. The preview feature registers its
/// implementation with MainWindow::SetPreviewSink; without one, nothing is previewed.
class PreviewSink {
 public:
  virtual ~PreviewSink() = default;
  /// Shows the unpacked bytes of an image entry; `extension` is lower-case ("png", "dds"…).
  virtual void ShowImage(const zrk::Bytes& content, const QString& extension) = 0;
  /// Shows text in the preview area, read-only: an entry's text, or its bytes in hex
  /// (`fixedPitch`). Replaces a picture shown there.
  virtual void ShowText(const QString& text, bool fixedPitch) = 0;
  /// Hides the image or text preview and brings back the list under it.
  virtual void HidePreview() = 0;
  /// True while the image or text preview is shown.
  virtual bool ImageShown() const = 0;
  /// Stops every sound that is playing.
  virtual void RestartAudio() = 0;
  /// Writes the unpacked bytes of a sound entry to the cache file and plays it.
  virtual void PlayFromCache(const zrk::Bytes& content, const QString& cacheFile) = 0;
};

}  // namespace zrkview
