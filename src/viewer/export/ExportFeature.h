#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "app/Feature.h"
#include "app/UiText.h"
#include "core/export/ExportEngine.h"
#include "core/pack/Pack.h"
#include "export/ExportRun.h"

namespace zrkview {

class MainWindow;

/// Text of "全部解压" while an export or unpack-all runs: a click then stops the run.
inline constexpr UiText STOP_RUN_TEXT = QT_TRANSLATE_NOOP("zrkview", "停止");

/// Export of the selected entries, flat or with their folders, and unpack all. The files are
/// written by the core export engine on a worker thread; the window shows the progress and
/// stays usable, while the commands that would change or replace the entry table wait.
class ExportFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;
  /// Stops a run and waits for it, so that nothing reads the pack after shut-down.
  void ShutDown() override;

  /// True while an export or unpack-all runs.
  bool Running() const { return run_ && run_->Running(); }
  /// Sets a hook called on the worker thread with each progress report (tests).
  void SetProgressHook(ExportRun::ProgressHook hook) { hook_ = std::move(hook); }

 public slots:
  /// "导出": the active list's selected entries, each under its file name alone.
  void ExportFlat();
  /// "按原目录导出": the active list's selected entries below their folders.
  void ExportWithTree();
  /// "导出为PNG": the selected entries under their file names, pictures as PNG files with
  /// the pixels the preview shows.
  void ExportAsPng();
  /// "全部解压": every entry below its folders; while a run goes on, stops it instead.
  void UnpackAll();
  /// Stops the running export or unpack-all after the entries being written.
  void CancelRun();

 signals:
  /// A run has ended and its closing message was shown.
  void RunFinished();

 private:
  // Takes the lock that keeps bodies in place for the run; says why when it cannot.
  bool LockBodies(const QString& failText);
  void ExportSelected(zrk::ExportLayout layout, bool asPng = false);
  bool EnsureExportDir();
  void StartRun(std::optional<std::vector<size_t>> entries, zrk::ExportLayout layout,
                bool asPng = false);
  void FinishRun(std::shared_ptr<zrk::Result<zrk::ExportResult>> result);

  MainWindow* window_ = nullptr;
  ExportRun* run_ = nullptr;
  ExportRun::ProgressHook hook_;
  /// What the running run exports: the entries asked for, or nothing for unpack-all.
  std::optional<std::vector<size_t>> requested_;
  // Keeps other programs from moving the bodies that the run reads.
  std::optional<zrk::Pack::BodyReadLock> bodyLock_;
};

}  // namespace zrkview
