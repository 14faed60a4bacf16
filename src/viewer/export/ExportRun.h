#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

#include "core/export/ExportEngine.h"

class QThread;

namespace zrkview {

/// One export or unpack-all on a worker thread. The engine's own threads do the writing;
/// this object carries their progress and the outcome back to the window thread through
/// queued calls, and lets the window cancel the run.
class ExportRun : public QObject {
  Q_OBJECT
 public:
  /// Called on a worker thread with every progress report, before the cancel is checked;
  /// tests use it to cancel at a chosen point.
  using ProgressHook = std::function<void(size_t done, size_t total)>;

  explicit ExportRun(QObject* parent = nullptr);
  ~ExportRun() override;

  /// Starts the export. The pack must stay open and unchanged until Finished is emitted.
  void Start(zrk::ExportRequest request, ProgressHook hook = {});
  /// Asks the run to stop after the entries being written; safe from any thread.
  void Cancel() { cancel_.store(true); }
  /// True between Start and Finished.
  bool Running() const { return thread_ != nullptr; }
  /// Blocks until the worker has ended (shut-down); Finished is not emitted then.
  void Wait();

 signals:
  /// A new whole percentage of the entries settled.
  void Progress(int percent);
  /// The run has ended; `result` holds the outcome or why the export could not start.
  void Finished(std::shared_ptr<zrk::Result<zrk::ExportResult>> result);

 private:
  QThread* thread_ = nullptr;
  std::atomic<bool> cancel_{false};
  int generation_ = 0;  ///< changed by each Start and Wait; stale outcomes are dropped
};

}  // namespace zrkview
