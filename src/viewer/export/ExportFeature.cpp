#include <QAction>
#include <QObject>
#include <QPushButton>

#include "app/Feature.h"
#include "app/MainWindow.h"

namespace zrkview {
namespace {

/// Export of the selected entries and unpack all.
class ExportFeature : public QObject, public Feature {
 public:
  void Attach(MainWindow& window) override {
    window_ = &window;
    MainControls& c = window.controls();
    connect(c.unpackAllButton, &QPushButton::clicked, this, [] {});
    connect(c.exportAction, &QAction::triggered, this, [] {});
    connect(c.exportTreeAction, &QAction::triggered, this, [] {});
  }

 private:
  MainWindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<Feature> MakeExportFeature() { return std::make_unique<ExportFeature>(); }

}  // namespace zrkview
