#include <QAction>
#include <QObject>

#include "app/Feature.h"
#include "app/MainWindow.h"

namespace zrkview {
namespace {

/// Editing the pack: text editor, replace from a file, add a file.
class EditFeature : public QObject, public Feature {
 public:
  void Attach(MainWindow& window) override {
    window_ = &window;
    MainControls& c = window.controls();
    connect(c.editAction, &QAction::triggered, this, [] {});
    connect(c.replaceAction, &QAction::triggered, this, [] {});
    connect(c.addFileAction, &QAction::triggered, this, [] {});
    connect(c.addNewFileAction, &QAction::triggered, this, [] {});
  }

 private:
  MainWindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<Feature> MakeEditFeature() { return std::make_unique<EditFeature>(); }

}  // namespace zrkview
