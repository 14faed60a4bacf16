#include <QAction>
#include <QObject>

#include "app/Feature.h"
#include "app/MainWindow.h"

namespace zrkview {
namespace {

/// The patch builder window, opened from "直接生成补丁".
class PatchFeature : public QObject, public Feature {
 public:
  void Attach(MainWindow& window) override {
    window_ = &window;
    connect(window.controls().makePatchAction, &QAction::triggered, this, [] {});
  }

 private:
  MainWindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<Feature> MakePatchFeature() { return std::make_unique<PatchFeature>(); }

}  // namespace zrkview
