#include "browse/Search.h"

#include <QAction>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <optional>
#include <vector>

#include "app/AppState.h"
#include "app/BusyGuard.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/Texts.h"
#include "browse/EntryListModel.h"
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
  stop_ = std::make_shared<std::atomic<bool>>(false);
  auto stop = stop_;
  worker_ = QThread::create([this, table, n = table->Size(), remarks, needle, stop] {
    QElapsedTimer clock;
    clock.start();
    std::vector<size_t> hits;
    int shown = -1;
    for (size_t i = 1; i <= n && !stop->load(std::memory_order_relaxed); ++i) {
      auto remarkOf = [&] {
        auto remark = remarks->find(i);
        return remark == remarks->end() ? std::string_view() : std::string_view(remark->second);
      };
      if (needle && zrk::FindAllMatchesWith(table->Name(i), remarkOf, *needle)) hits.push_back(i);
      const int percent = int(double(i) / double(n) * 100.0);
      if (percent == shown) continue;
      shown = percent;
      // Rows and progress reach the window in steps, in table order.
      QMetaObject::invokeMethod(
          this,
          [this, stop, rows = std::move(hits), percent] {
            if (stop->load()) return;
            window_.resultModel()->Append(rows);
            window_.controls().progress->setValue(percent);
          },
          Qt::QueuedConnection);
      hits.clear();
    }
    const qint64 elapsed = clock.elapsed();
    QMetaObject::invokeMethod(
        this,
        [this, stop, rows = std::move(hits), elapsed] {
          if (stop->load()) return;
          window_.resultModel()->Append(rows);
          Finish(elapsed);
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
