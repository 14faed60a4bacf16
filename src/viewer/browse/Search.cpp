#include "browse/Search.h"

#include <QAction>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/BusyGuard.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/Texts.h"
#include "browse/EntryListModel.h"
#include "core/names/EntryFilter.h"
#include "core/names/Gbk.h"
#include "core/names/Match.h"

namespace zrkview {
namespace {

/// The search text in the pack's encoding; nothing when it holds a character GBK lacks, which
/// then no name or remark can hold.
std::optional<std::string> SearchTextInGbk(const QString& text) {
  auto gbk = zrk::Utf8TextToGbk(text.toStdString());
  if (!gbk) return std::nullopt;
  return std::move(*gbk);
}

// A table larger than this is searched on two threads at once.
constexpr size_t SEARCH_SPLIT_ABOVE = 65536;

void MarkRow(QTableView* list, int row) {
  const QModelIndex index = list->model()->index(row, 0);
  list->scrollTo(index);
  // Added to the selection without moving the current row: the panel keeps what it shows.
  list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

Search::Search(MainWindow& window) : QObject(&window), window_(window) {
  MainControls& c = window.controls();
  connect(c.findNextButton, &QPushButton::clicked, this, &Search::FindNext);
  connect(c.findAllButton, &QPushButton::clicked, this, &Search::FindAll);
  connect(c.searchBox, &QLineEdit::returnPressed, this, &Search::FindAll);
  connect(c.searchBox, &QLineEdit::textChanged, this, &Search::SearchTextChanged);
  connect(c.findNextAction, &QAction::triggered, this, &Search::FindNext);
  connect(c.findPreviousAction, &QAction::triggered, this, &Search::FindPrevious);
  connect(c.findAction, &QAction::triggered, this, [box = c.searchBox] {
    box->setFocus(Qt::ShortcutFocusReason);
    box->selectAll();
  });
}

Search::~Search() { Stop(); }

void Search::Stop() {
  if (!worker_) return;
  stop_->store(true);
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  window_.state().busy = Busy::Idle;
}

QString Search::ClosingStatus(qint64 elapsedMs, qint64 hits) {
  const QString ms = QString::number(elapsedMs);
  if (hits > 0)
    //: %1 is the time in milliseconds, %2 the number of hits.
    return tr("用时 %1 毫秒  查找到 %2 个相关项目 （ˉ﹃ˉ）   如需返回主列表，请清空文本框！")
        .arg(ms, QString::number(hits));
  //: %1 is the time in milliseconds.
  return tr("用时 %1 毫秒  o(︶︿︶)o唉 经过我努力的翻阅 还是没找到你想要的东西 ￣へ￣    "
            "如需返回主列表，请清空文本框！")
      .arg(ms);
}

void Search::FindNext() {
  AppState& state = window_.state();
  QTableView* list = window_.controls().mainList;
  const QString text = window_.controls().searchBox->text();
  if (text != state.lastFindText) {
    state.lastFindRow = 0;
    state.lastFindText = text;
    if (list->model()->rowCount() > 0) MarkRow(list, 0);
  }
  const std::optional<std::string> needle = SearchTextInGbk(text);
  const zrk::EntryTable& table = state.entries();
  EntryListModel* model = window_.mainModel();
  const int n = model->rowCount();
  for (int i = 1; i <= n; ++i) {
    const size_t entry = model->EntryOfRow(i - 1);
    if (needle && entry && zrk::FindNextMatches(table.Name(entry), *needle) &&
        i > state.lastFindRow) {
      state.lastFindRow = i;
      MarkRow(list, i - 1);
      emit HitMarked(entry);
      return;
    }
    if (i == model->rowCount()) {
      window_.prompts().Message(&window_, FIND_END_TEXT, FIND_NEXT_CAPTION);
      state.lastFindRow = 0;
    }
  }
}

void Search::FindPrevious() {
  AppState& state = window_.state();
  QTableView* list = window_.controls().mainList;
  const QString text = window_.controls().searchBox->text();
  if (text != state.lastFindText) {
    state.lastFindRow = 0;
    state.lastFindText = text;
  }
  EntryListModel* model = window_.mainModel();
  const int n = model->rowCount();
  if (n == 0) return;
  const std::optional<std::string> needle = SearchTextInGbk(text);
  const zrk::EntryTable& table = state.entries();
  // Rows are 1-based here, as lastFindRow counts them; 0 means "from the bottom".
  const int from = state.lastFindRow > 0 ? state.lastFindRow - 1 : n;
  for (int i = std::min(from, n); i >= 1; --i) {
    const size_t entry = model->EntryOfRow(i - 1);
    if (needle && entry && zrk::FindNextMatches(table.Name(entry), *needle)) {
      state.lastFindRow = i;
      MarkRow(list, i - 1);
      emit HitMarked(entry);
      return;
    }
  }
  window_.prompts().Message(&window_, FIND_START_TEXT, FIND_NEXT_CAPTION);
  state.lastFindRow = 0;
}

void Search::FindAll() {
  AppState& state = window_.state();
  MainControls& c = window_.controls();
  if (state.busy == Busy::Searching) return;  // the running search is answered first
  const QString text = c.searchBox->text();
  if (text.isEmpty() || state.entries().Empty()) return;
  if (RefuseWhileBusy(window_)) return;

  state.busy = Busy::Searching;
  c.findAllButton->setEnabled(false);
  window_.SetStatus(SEARCHING_TEXT);
  c.resultList->show();
  window_.resultModel()->Clear();
  c.resultList->setEnabled(false);

  // What the worker reads is fixed when it starts. Names and the entry count cannot change
  // while it runs: loads and every command that writes the pack are held off until it ends.
  // Remarks can still be edited, so it gets a copy of them (few, against a million names),
  // and the search text is taken once, here.
  const zrk::EntryTable* table = &state.entries();
  auto remarks = std::make_shared<const std::unordered_map<size_t, std::string>>(table->Remarks());
  const std::optional<std::string> needle = SearchTextInGbk(text);
  // The filter's snapshot holds every name lowered: a text that a name does not hold lowered,
  // the name does not hold as it is either. (A text with * or ? would be a pattern there.)
  std::shared_ptr<const zrk::FilterCorpus> snapshot = snapshotSource_ ? snapshotSource_() : nullptr;
  if (!needle || !snapshot || snapshot->Size() != table->Size() ||
      needle->find_first_of("*?") != std::string::npos)
    snapshot.reset();
  stop_ = std::make_shared<std::atomic<bool>>(false);
  auto stop = stop_;
  worker_ = QThread::create([this, table, n = table->Size(), remarks, needle, snapshot, stop] {
    QElapsedTimer clock;
    clock.start();
    // The entries whose remarks hold the text, found first in the copy of the remarks: a name
    // that does not hold it is then checked against this short list, not looked up.
    std::vector<size_t> remarkHits;
    if (needle)
      for (const auto& [index, remark] : *remarks)
        if (index >= 1 && index <= n && zrk::GbkContains(remark, *needle, false))
          remarkHits.push_back(index);
    std::sort(remarkHits.begin(), remarkHits.end());
    auto matches = [&](size_t i, bool byRemark) {
      return needle &&
             zrk::FindAllMatchesWith(
                 table->Name(i),
                 [&] { return byRemark ? std::string_view(remarks->at(i)) : std::string_view(); },
                 *needle);
    };
    auto post = [this, stop](std::vector<size_t> rows, int percent) {
      QMetaObject::invokeMethod(
          this,
          [this, stop, rows = std::move(rows), percent] {
            if (stop->load()) return;
            window_.resultModel()->Append(rows);
            window_.controls().progress->setValue(percent);
          },
          Qt::QueuedConnection);
    };
    // Rows and progress reach the window in steps, in table order: `step(i, rows)` after
    // entry i was looked at sends the rows found since the last step once the percent moves.
    int shown = -1;
    auto step = [&](size_t i, std::vector<size_t>& rows) {
      const int percent = int(double(i) / double(n) * 100.0);
      if (percent == shown) return;
      shown = percent;
      post(std::exchange(rows, {}), percent);
    };
    std::vector<size_t> hits;
    if (snapshot) {
      // The snapshot's search over every name at once gives the candidates; with the remarks'
      // hits (the snapshot's own remarks may be older), they are checked as find all checks.
      if (const auto candidates =
              zrk::FilterEntries(*snapshot, zrk::EntryFilter(*needle), stop.get())) {
        auto byName = candidates->begin();
        auto byRemark = remarkHits.begin();
        while (byName != candidates->end() || byRemark != remarkHits.end()) {
          const size_t i = std::min<size_t>(byName != candidates->end() ? *byName : n + 1,
                                            byRemark != remarkHits.end() ? *byRemark : n + 1);
          const bool remarkHolds = byRemark != remarkHits.end() && *byRemark == i;
          if (matches(i, remarkHolds)) hits.push_back(i);
          if (byName != candidates->end() && *byName == i) ++byName;
          if (remarkHolds) ++byRemark;
          step(i, hits);
        }
      }
    } else {
      // The hits among entries first..last, in table order, each entry followed by `after`.
      auto scan = [&](size_t first, size_t last, auto&& after) {
        std::vector<size_t> found;
        auto remarkHit = std::lower_bound(remarkHits.begin(), remarkHits.end(), first);
        for (size_t i = first; i <= last && !stop->load(std::memory_order_relaxed); ++i) {
          while (remarkHit != remarkHits.end() && *remarkHit < i) ++remarkHit;
          if (matches(i, remarkHit != remarkHits.end() && *remarkHit == i)) found.push_back(i);
          after(i, found);
        }
        return found;
      };
      // A large table's upper half is searched on a thread of its own at the same time; its
      // rows follow the lower half's.
      size_t split = n;
      std::vector<size_t> upper;
      std::thread other;
      if (n > SEARCH_SPLIT_ABOVE) {
        try {
          other =
              std::thread([&] { upper = scan(n / 2 + 1, n, [](size_t, std::vector<size_t>&) {}); });
          split = n / 2;
        } catch (const std::system_error&) {
          // No thread to be had: the one worker searches it all.
        }
      }
      hits = scan(1, split, step);
      if (other.joinable()) {
        other.join();
        hits.insert(hits.end(), upper.begin(), upper.end());
      }
    }
    const qint64 elapsed = clock.elapsed();
    post(std::move(hits), 100);
    QMetaObject::invokeMethod(
        this,
        [this, stop, elapsed] {
          if (!stop->load()) Finish(elapsed);
        },
        Qt::QueuedConnection);
  });
  worker_->start();
}

void Search::Finish(qint64 elapsedMs) {
  worker_->wait();
  worker_->deleteLater();
  worker_ = nullptr;
  MainControls& c = window_.controls();
  window_.SetStatus(ClosingStatus(elapsedMs, window_.resultModel()->rowCount()));
  c.resultList->setEnabled(true);
  c.findAllButton->setEnabled(true);
  window_.state().busy = Busy::Idle;
}

void Search::SearchTextChanged(const QString& text) {
  if (!text.isEmpty()) return;
  window_.controls().resultList->hide();
  window_.SetStatus(WELCOME_TEXT);
}

}  // namespace zrkview
