#pragma once

#include <QObject>

#include "app/Feature.h"

namespace zrkview {

class PackLoader;

/// Browsing: loading and listing a pack; selection, property panel, search and remark
/// editing add their own classes here.
class BrowseFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;
  void ShutDown() override;

  PackLoader* loader() const { return loader_; }

 private:
  MainWindow* window_ = nullptr;
  PackLoader* loader_ = nullptr;
};

}  // namespace zrkview
