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

#include "core/names/EntryFilter.h"
#include "core/names/FolderIndex.h"

namespace zrkview {

class FolderView;
class MainWindow;

/// The filter box: narrows the main list and the folder view to the entries whose name or
/// remark passes the text typed. Each keystroke searches on a worker, over a snapshot of the
/// names taken once per table; a search still running when the next keystroke comes is
/// stopped and its result dropped. Emptying the box brings every row back, the chosen rows
/// still chosen. While the folder view shows, the names of each table are also ranked once,
/// on a worker of low priority, so that the folder view sorts many hits by name at once.
class FilterBox : public QObject {
  Q_OBJECT
 public:
  FilterBox(MainWindow& window, FolderView& folders);
  ~FilterBox() override;

  /// Stops the running search and waits for it, and stops the ranking (shut-down).
  void Stop();
  /// True once the current table's names are ranked and the folder view sorts by them.
  bool HasNameRanks() const { return ranks_ != nullptr; }
  /// True while a search runs whose result has not been shown.
  bool Pending() const { return pending_; }
  /// The snapshot of the current table's names and remarks (lowered), once it is made; null
  /// before that and after every change of the table until it is made again.
  std::shared_ptr<const zrk::FilterCorpus> Snapshot() const { return corpus_; }
  /// A load replaced the table: the snapshot of the old one goes, and a search over it still
  /// running is dropped. The filter comes back when the new table is listed.
  void TableReplaced();

 signals:
  /// A search's result is shown (or the filter was emptied).
  void Applied();
  /// The current table's names are ranked.
  void NameRanksReady();

 private:
  void TextChanged(const QString& text);
  void TableChanged();
  // The snapshot of a new or changed table is made a slice at a time while the window is
  // idle, so that the first keystroke after a load or a write only searches.
  void QueueSnapshotSlice();
  void MakeSnapshotSlice();
  void Start();
  void Apply(std::shared_ptr<const std::vector<uint32_t>> hits);

  struct Job {
    std::shared_ptr<const zrk::FilterCorpus> corpus;
    zrk::EntryFilter filter;
    std::shared_ptr<std::atomic<bool>> stop;
    uint64_t generation;
  };
  void Work();

  // The names of the snapshot are ranked once the folder view shows, each table on a thread
  // of its own at the lowest priority; every change of the table drops the ranks and stops a
  // ranking still running. Nothing waits for that thread: it ends on its own once stopped,
  // and hands its result over through `outlet_`, which the box closes when it goes.
  void StartRanking();
  void DropRanks();
  struct Outlet {
    std::mutex mutex;
    FilterBox* box = nullptr;
  };

  MainWindow& window_;
  FolderView& folders_;
  // One worker thread takes the newest search; one waiting is replaced by a newer one. The
  // hand-over is under mutex_, so a search never sees a half-made job.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> next_;
  bool running_ = false;  // the worker is inside a search
  bool quit_ = false;
  std::thread worker_;                                  // started at the first search
  std::shared_ptr<const zrk::FilterCorpus> corpus_;     // null until made after a change
  std::unique_ptr<zrk::FilterCorpusBuilder> snapshot_;  // the snapshot being made
  bool sliceQueued_ = false;
  std::shared_ptr<std::atomic<bool>> stop_;
  uint64_t generation_ = 0;  // of the newest search; older results are dropped
  bool pending_ = false;
  bool restartQueued_ = false;  // the table changed; the search runs again once idle

  std::shared_ptr<Outlet> outlet_;
  std::shared_ptr<std::atomic<bool>> rankStop_;
  std::shared_ptr<const zrk::FilterCorpus> ranking_;  // the snapshot ranked or being ranked
  std::shared_ptr<const zrk::NameRanks> ranks_;
};

}  // namespace zrkview
