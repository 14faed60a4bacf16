#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/EntryFilter.h"

namespace zrkview {

class FolderView;
class MainWindow;

/// The filter box: narrows the main list and the folder view to the entries whose name or
/// remark passes the text typed. Each keystroke searches on a worker, over a snapshot of the
/// names taken once per table; a search still running when the next keystroke comes is
/// stopped and its result dropped. Emptying the box brings every row back, the chosen rows
/// still chosen.
class FilterBox : public QObject {
  Q_OBJECT
 public:
  FilterBox(MainWindow& window, FolderView& folders);
  ~FilterBox() override;

  /// Stops the running search and waits for it (shut-down).
  void Stop();
  /// True while a search runs whose result has not been shown.
  bool Pending() const { return pending_; }
  /// A load replaced the table: the snapshot of the old one goes, and a search over it still
  /// running is dropped. The filter comes back when the new table is listed.
  void TableReplaced();

 signals:
  /// A search's result is shown (or the filter was emptied).
  void Applied();

 private:
  void TextChanged(const QString& text);
  void TableChanged();
  void Start();
  void Apply(std::shared_ptr<const std::vector<uint32_t>> hits);

  struct Job {
    std::shared_ptr<const zrk::FilterCorpus> corpus;
    zrk::EntryFilter filter;
    std::shared_ptr<std::atomic<bool>> stop;
    uint64_t generation;
  };
  void Work();

  MainWindow& window_;
  FolderView& folders_;
  // One worker thread takes the newest search; one waiting is replaced by a newer one. The
  // hand-over is under mutex_, so a search never sees a half-made job.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> next_;
  bool running_ = false;  // the worker is inside a search
  bool quit_ = false;
  std::thread worker_;                               // started at the first search
  std::shared_ptr<const zrk::FilterCorpus> corpus_;  // null until needed after a change
  std::shared_ptr<std::atomic<bool>> stop_;
  uint64_t generation_ = 0;  // of the newest search; older results are dropped
  bool pending_ = false;
  bool restartQueued_ = false;  // the table changed; the search runs again once idle
};

}  // namespace zrkview
