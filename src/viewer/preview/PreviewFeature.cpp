#include <QCheckBox>
#include <QObject>
#include <memory>

#include "app/Feature.h"
#include "app/MainWindow.h"
#include "app/PreviewSink.h"
#include "preview/AudioOutput.h"
#include "preview/ImagePreview.h"

namespace zrkview {
namespace {

/// Image and sound preview: the canvas in the picture box, the audio output, and the
/// PreviewSink through which a selection reaches them.
class PreviewFeature : public QObject, public Feature, public PreviewSink {
 public:
  void Attach(MainWindow& window) override {
    MainControls& c = window.controls();
    image_ = std::make_unique<ImagePreview>(c.previewBox, c.previewOverlay, c.previewTimer);
    // Unchecking hides the picture at once (the shell stores the setting); checking shows
    // nothing until the next image entry is chosen.
    connect(c.previewImagesBox, &QCheckBox::clicked, this, [this](bool checked) {
      if (!checked) image_->HidePreview();
    });
    window.SetPreviewSink(this);
  }
  void ShutDown() override { audio_.Release(); }

  void ShowImage(const zrk::Bytes& content, const QString& extension) override {
    image_->ShowImage(content, extension);
  }
  void HidePreview() override { image_->HidePreview(); }
  bool ImageShown() const override { return image_->IsShown(); }
  void RestartAudio() override { audio_.Restart(); }
  void PlayFromCache(const zrk::Bytes& content, const QString& cacheFile) override {
    audio_.PlayFromCache(content, cacheFile);
  }

 private:
  std::unique_ptr<ImagePreview> image_;
  AudioOutput audio_;
};

}  // namespace

std::unique_ptr<Feature> MakePreviewFeature() { return std::make_unique<PreviewFeature>(); }

}  // namespace zrkview
