#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zrk {
class FilterCorpus;
}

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

  MainWindow& window_;
  FolderView& folders_;
  QThreadPool pool_;
  std::shared_ptr<const zrk::FilterCorpus> corpus_;  // null until needed after a change
  std::shared_ptr<std::atomic<bool>> stop_;
  uint64_t generation_ = 0;  // of the newest search; older results are dropped
  bool pending_ = false;
  bool restartQueued_ = false;  // the table changed; the search runs again once idle
};

}  // namespace zrkview
