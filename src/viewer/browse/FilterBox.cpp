#include "browse/FilterBox.h"

#include <pthread.h>
#include <sched.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <system_error>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "browse/EntryListModel.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "core/names/EntryFilter.h"
#include "core/names/Gbk.h"

namespace zrkview {

FilterBox::FilterBox(MainWindow& window, FolderView& folders)
    : QObject(&window), window_(window), folders_(folders) {
  connect(window.controls().filterBox, &QLineEdit::textChanged, this, &FilterBox::TextChanged);
  for (auto signal : {&MainWindow::PackListed, &MainWindow::EntryAppended})
    connect(&window, signal, this, &FilterBox::TableChanged);
  connect(&window, &MainWindow::EntryChanged, this, &FilterBox::TableChanged);
  connect(&window, &MainWindow::EntriesChanged, this, &FilterBox::TableChanged);
  connect(&window, &MainWindow::EntriesRemoved, this, &FilterBox::TableChanged);
  connect(window.controls().folderViewAction, &QAction::toggled, this, [this](bool on) {
    if (on) StartRanking();
  });
}

FilterBox::~FilterBox() {
  Stop();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (outlet_) {
    std::lock_guard lock(outlet_->mutex);
    outlet_->box = nullptr;
  }
}

void FilterBox::Stop() {
  if (stop_) stop_->store(true);
  ++generation_;
  {
    std::unique_lock lock(mutex_);
    next_.reset();
    wake_.wait(lock, [this] { return !running_; });
  }
  pending_ = false;
  // The folder view may be gone by now: only the ranking is stopped.
  if (rankStop_) rankStop_->store(true);
}

void FilterBox::StartRanking() {
  if (!corpus_ || ranking_ == corpus_ || !folders_.IsOn()) return;
  DropRanks();
  if (!outlet_) {
    outlet_ = std::make_shared<Outlet>();
    outlet_->box = this;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread([corpus = corpus_, stop, outlet = outlet_] {
      // Ranking a million names takes a core for a fraction of a second: it takes only what
      // the window and the searches leave over.
      sched_param idle{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
      auto ranks = zrk::NameRanks::Build(*corpus, stop.get());
      if (!ranks) return;
      auto shared = std::make_shared<const zrk::NameRanks>(std::move(*ranks));
      std::lock_guard lock(outlet->mutex);
      if (!outlet->box) return;
      FilterBox* box = outlet->box;
      QMetaObject::invokeMethod(
          box,
          [box, shared, corpus] {
            // Ranks of a table that changed meanwhile are dropped.
            if (corpus != box->corpus_ || corpus != box->ranking_) return;
            box->ranks_ = shared;
            box->folders_.SetNameRanks(box->ranks_);
            emit box->NameRanksReady();
          },
          Qt::QueuedConnection);
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread to be had: names sort by their keys
  }
  ranking_ = corpus_;
  rankStop_ = std::move(stop);
}

void FilterBox::DropRanks() {
  if (rankStop_) rankStop_->store(true);
  rankStop_.reset();
  ranking_.reset();
  ranks_.reset();
  folders_.SetNameRanks(nullptr);
}

void FilterBox::Work() {
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || next_; });
      if (quit_) return;
      job.emplace(std::move(*next_));
      next_.reset();
      running_ = true;
    }
    auto hits = zrk::FilterEntries(*job->corpus, job->filter, job->stop.get());
    // A newer keystroke took its place when there are no hits.
    if (hits) {
      auto shared = std::make_shared<const std::vector<uint32_t>>(std::move(*hits));
      QMetaObject::invokeMethod(
          this,
          [this, shared, generation = job->generation] {
            if (generation != generation_) return;
            pending_ = false;
            Apply(shared);
          },
          Qt::QueuedConnection);
    }
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    wake_.notify_all();
  }
}

void FilterBox::TableReplaced() {
  if (stop_) stop_->store(true);
  ++generation_;
  pending_ = false;
  corpus_.reset();
  snapshot_.reset();
  DropRanks();
}

void FilterBox::TableChanged() {
  // The snapshot describes the old table: made again, from the start.
  corpus_.reset();
  snapshot_.reset();
  DropRanks();
  QueueSnapshotSlice();
  if (window_.controls().filterBox->text().isEmpty()) return;
  // A result over the old table would name the wrong entries after a removal: it is dropped
  // now. The search runs again once the window is idle, once for a whole drop of files.
  if (stop_) stop_->store(true);
  ++generation_;
  pending_ = true;
  if (restartQueued_) return;
  restartQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    restartQueued_ = false;
    if (pending_) Start();
  });
}

void FilterBox::QueueSnapshotSlice() {
  if (sliceQueued_) return;
  sliceQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    sliceQueued_ = false;
    MakeSnapshotSlice();
  });
}

void FilterBox::MakeSnapshotSlice() {
  // About 5 ms of the window's time a slice, with the fresh memory it fills.
  constexpr size_t SLICE = 65536;
  if (corpus_) return;
  const zrk::EntryTable& table = window_.state().entries();
  if (!snapshot_) snapshot_ = std::make_unique<zrk::FilterCorpusBuilder>(table);
  if (!snapshot_->Step(table, SLICE)) {
    QueueSnapshotSlice();
    return;
  }
  corpus_ = snapshot_->Finish(table);
  snapshot_.reset();
  StartRanking();
}

void FilterBox::TextChanged(const QString&) { Start(); }

void FilterBox::Start() {
  if (stop_) stop_->store(true);
  const uint64_t generation = ++generation_;
  QString text = window_.controls().filterBox->text();
  // Names separate their folders with backslashes; a slash typed, as the path bar takes it,
  // means the same.
  text.replace(QLatin1Char('/'), QLatin1Char('\\'));
  if (text.isEmpty()) {
    pending_ = false;
    Apply(nullptr);
    return;
  }
  // A character GBK lacks is in no name and no remark.
  const auto gbk = zrk::Utf8TextToGbk(text.toStdString());
  if (!gbk) {
    pending_ = false;
    Apply(std::make_shared<const std::vector<uint32_t>>());
    return;
  }
  if (!corpus_) {
    // Typed before the snapshot was made: the rest of it is made now.
    const zrk::EntryTable& table = window_.state().entries();
    corpus_ = snapshot_ ? snapshot_->Finish(table) : zrk::FilterCorpus::Build(table);
    snapshot_.reset();
  }
  StartRanking();
  stop_ = std::make_shared<std::atomic<bool>>(false);
  pending_ = true;
  {
    std::lock_guard lock(mutex_);
    next_ = Job{corpus_, zrk::EntryFilter(*gbk), stop_, generation};
  }
  wake_.notify_all();
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
}

void FilterBox::Apply(std::shared_ptr<const std::vector<uint32_t>> hits) {
  // The main list keeps its chosen entries where the new rows still show them.
  QTableView* list = window_.controls().mainList;
  EntryListModel* model = window_.mainModel();
  std::vector<size_t> chosen;
  for (const QModelIndex& i : list->selectionModel()->selectedRows())
    if (const size_t e = model->EntryOfRow(i.row())) chosen.push_back(e);
  std::sort(chosen.begin(), chosen.end());
  const size_t current = model->EntryOfRow(list->currentIndex().row());

  // While a load lists the table, the list stays as the loader left it; the load's end
  // brings the filter back.
  if (window_.state().busy != Busy::Loading) {
    if (hits)
      model->ShowOnly(*hits);
    else if (model->Filtered())
      model->ShowAll();
  }
  QItemSelection selection;
  int first = -1, last = -1;
  auto flush = [&] {
    if (first >= 0) selection.select(model->index(first, 0), model->index(last, 1));
  };
  for (const size_t e : chosen) {
    const int row = model->RowOfEntry(e);
    if (row < 0) continue;
    if (row == last + 1 && first >= 0) {
      last = row;
      continue;
    }
    flush();
    first = last = row;
  }
  flush();
  list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (const int row = current ? model->RowOfEntry(current) : -1; row >= 0) {
    list->selectionModel()->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
    list->scrollTo(model->index(row, 0));
  }
  folders_.SetFilter(hits);
  window_.controls().filterBox->setToolTip(hits ? tr("筛选出 %1 个文件").arg(hits->size())
                                                : QString());
  emit Applied();
}

}  // namespace zrkview
