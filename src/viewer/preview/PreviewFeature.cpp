/*
 * Connects the window's preview controls to the picture and text preview, and hands sounds to a
 * separate audio output. Attach must run before any picture or text call, since it creates the
 * object they go through.
 */
#include "preview/PreviewFeature.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTimer>

#include "app/MainWindow.h"
#include "preview/ImagePreview.h"

namespace zrkview {

PreviewFeature::PreviewFeature() = default;
PreviewFeature::~PreviewFeature() = default;

void PreviewFeature::Attach(MainWindow& window) {
  MainControls& c = window.controls();
  image_ = std::make_unique<ImagePreview>(c.previewBox, c.previewOverlay, c.previewTimer);
  image_->SetTextView(c.textPreview);
  // Unchecking hides the picture at once (the shell stores the setting); checking shows
  // nothing until the next image entry is chosen.
  connect(c.previewImagesBox, &QCheckBox::clicked, this, [this](bool checked) {
    if (!checked) image_->HidePreview();
  });
  window.SetPreviewSink(this);
  cacheDir_ = window.options().cacheDir;
}

// Release clears its open flag, so the audio object's destructor can run it again and finds
// nothing to close.
void PreviewFeature::ShutDown() { audio_.Release(); }

void PreviewFeature::ShowImage(const zrk::Bytes& content, const QString& extension) {
  image_->ShowImage(content, extension);
}

void PreviewFeature::ShowText(const QString& text, bool fixedPitch) {
  image_->ShowText(text, fixedPitch);
}

void PreviewFeature::HidePreview() { image_->HidePreview(); }

// Also true while text is shown, because text and pictures share one box.
bool PreviewFeature::ImageShown() const { return image_->IsShown(); }

void PreviewFeature::RestartAudio() { audio_.Restart(); }

void PreviewFeature::PlayFromCache(const zrk::Bytes& content, const QString& cacheFile) {
  if (cacheDir_.isEmpty()) {
    audio_.PlayFromCache(content, cacheFile);
    return;
  }
  // The result is not checked: without the folder the file cannot be written, and then nothing
  // plays.
  QDir().mkpath(cacheDir_);
  audio_.PlayFromCache(content, QDir(cacheDir_).filePath(cacheFile));
}

std::unique_ptr<Feature> MakePreviewFeature() { return std::make_unique<PreviewFeature>(); }

}  // namespace zrkview
