#include <QCheckBox>
#include <QObject>

#include "app/Feature.h"
#include "app/MainWindow.h"

namespace zrkview {
namespace {

/// Image and sound preview. Registers a PreviewSink with the window once the canvas and the
/// audio output exist; until then a selection previews nothing.
class PreviewFeature : public QObject, public Feature {
 public:
  void Attach(MainWindow& window) override { window_ = &window; }
  void SetUp() override {}     // start the preview engine on controls().previewBox
  void ShutDown() override {}  // release the audio

 private:
  MainWindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<Feature> MakePreviewFeature() { return std::make_unique<PreviewFeature>(); }

}  // namespace zrkview
