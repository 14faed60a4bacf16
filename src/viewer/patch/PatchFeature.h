#pragma once

#include <QObject>
#include <QPointer>

#include "app/Feature.h"

namespace zrkview {

class PatchWindow;

/// Patch building: the context-menu item "直接生成补丁" collects entries into the patch
/// builder window, which writes them into a patch file.
class PatchFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;
  void ShutDown() override;

  /// Appends the active list's selected entries to the patch list, in row order, opening the
  /// window when needed and bringing it to the front. With nothing selected, nothing happens.
  void AddSelectionToPatch();

  /// The patch builder window, or null while it is closed.
  PatchWindow* window() const { return patchWindow_; }

 private:
  /// A newly listed table gives the rows' indexes other meanings: the rows go.
  void PackListed();

  MainWindow* main_ = nullptr;
  QPointer<PatchWindow> patchWindow_;
};

}  // namespace zrkview
