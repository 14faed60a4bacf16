#pragma once

#include <QObject>
#include <memory>

#include "app/Feature.h"
#include "app/PreviewSink.h"
#include "preview/AudioOutput.h"

namespace zrkview {

class ImagePreview;

/// Image and sound preview: the canvas in the picture box, the audio output, and the
/// PreviewSink through which a selection reaches them.
class PreviewFeature : public QObject, public Feature, public PreviewSink {
  Q_OBJECT
 public:
  PreviewFeature();
  ~PreviewFeature() override;

  void Attach(MainWindow& window) override;
  /// Releases the audio output: the sound stops.
  void ShutDown() override;

  void ShowImage(const zrk::Bytes& content, const QString& extension) override;
  void ShowText(const QString& text, bool fixedPitch) override;
  void HidePreview() override;
  bool ImageShown() const override;
  void RestartAudio() override;
  void PlayFromCache(const zrk::Bytes& content, const QString& cacheFile) override;

  /// The image preview; null before Attach.
  ImagePreview* image() const { return image_.get(); }
  const AudioOutput& audio() const { return audio_; }

 private:
  std::unique_ptr<ImagePreview> image_;
  AudioOutput audio_;
  QString cacheDir_;  // empty: the current folder
};

}  // namespace zrkview
