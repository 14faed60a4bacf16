#pragma once

#include <memory>
#include <vector>

namespace zrkview {

class MainWindow;

/// One subsystem's part of the main window: it connects its handlers to the window's
/// controls and takes part in set-up and shut-down. Each folder (app, browse, preview,
/// export, edit, patch) has one, so that a subsystem grows by adding files in its folder.
class Feature {
 public:
  virtual ~Feature() = default;
  /// Called once, after every control exists: connect handlers here.
  virtual void Attach(MainWindow& window) = 0;
  /// Called during the window's set-up, after the settings were read and before the remarks
  /// store opens (the preview engine starts here).
  virtual void SetUp() {}
  /// Called first at shut-down, before the remarks store closes (the audio is released here).
  virtual void ShutDown() {}
};

/// The features of each folder, defined there.
std::unique_ptr<Feature> MakeShellFeature();    // app/: settings window, launch and help
std::unique_ptr<Feature> MakeBrowseFeature();   // browse/: loading, selection, search, remarks
std::unique_ptr<Feature> MakePreviewFeature();  // preview/: image canvas and audio
std::unique_ptr<Feature> MakeExportFeature();   // export/: export and unpack all
std::unique_ptr<Feature> MakeEditFeature();     // edit/: text editor, replace, add
std::unique_ptr<Feature> MakeReshapeFeature();  // edit/: delete, rename, compact
std::unique_ptr<Feature> MakePatchFeature();    // patch/: patch builder window

/// All features, in the order they attach, set up and shut down.
std::vector<std::unique_ptr<Feature>> MakeFeatures();

}  // namespace zrkview
