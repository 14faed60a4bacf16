#include "browse/PackLoader.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_set>

#include "app/AppState.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/SystemPaths.h"
#include "app/Texts.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/FolderView.h"
#include "browse/PackWatch.h"
#include "core/pack/Pack.h"
#include "core/remarks/RemarksStore.h"

namespace zrkview {
namespace {

// The failure of a load with no installation directory to look in. It is the window's own,
// with no system detail: LoadFailedText words it alone.
const zrk::Error NO_INSTALL_DIR_ERROR{"", zrk::ErrorKind::NotFound};

// Failures that leave no pack to read: the file is missing or cannot be opened at all.
bool IsOpenFailure(zrk::ErrorKind kind) {
  return kind == zrk::ErrorKind::CannotOpen || kind == zrk::ErrorKind::NotFound;
}

}  // namespace

QString PackLoader::LoadFailedText(const QString& first, const QString& path,
                                   const zrk::Error& failure) {
  if (path.isEmpty()) return first + QLatin1Char('\n') + tr("没有设置安装目录");
  //: %1 is the pack's path, %2 why it could not be loaded.
  return first + QLatin1Char('\n') +
         tr("%1：%2").arg(path, FailureText(failure, QFile::encodeName(path).toStdString()));
}

PackLoader::PackLoader(MainWindow& window)
    : QObject(&window), window_(window), readProgress_(new QTimer(this)) {
  loadedCaption_ = WINDOW_CAPTION;
  // The directory read's progress is fetched by the window every 30 ms, not sent by the
  // worker: a read of millions of records would otherwise post a hundred events.
  readProgress_->setInterval(30);
  connect(readProgress_, &QTimer::timeout, this, [this] {
    const int percent = readPercent_.load(std::memory_order_relaxed);
    if (percent >= 0 && stop_ && !stop_->load()) window_.controls().progress->setValue(percent);
  });
  watch_ = new PackWatch(window_, *this);
  connect(this, &PackLoader::PackOpened, watch_, &PackWatch::Follow);
}

PackLoader::~PackLoader() { Stop(); }

void PackLoader::Stop() {
  if (stop_) stop_->store(true);
  readProgress_->stop();
  if (!worker_) return;
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  FreeWarmHeap();
}

void PackLoader::FreeWarmHeap() {
  if (warmHeap_ && warmTouched_.load(std::memory_order_acquire)) warmHeap_.reset();
}

QString PackLoader::StatusLine(qint64 elapsedMs, qint64 files) {
  //: %1 is the time in milliseconds, %2 the number of files listed.
  return tr("用时 %1 毫秒  共载入 %2 个文件 累死鸟 (～﹃～)~zZ ")
      .arg(QString::number(elapsedMs), QString::number(files));
}

void PackLoader::SetLoadTriggersEnabled(bool on) {
  MainControls& c = window_.controls();
  c.loadButton->setEnabled(on);
  c.manageButton->setEnabled(on);
  c.openZrkAction->setEnabled(on);
  if (c.recentMenu) c.recentMenu->menuAction()->setEnabled(on);
}

void PackLoader::ChoosePack() {
  if (window_.state().busy != Busy::Idle) return;
  // Starts beside the open pack, else in the installation folder.
  const zrk::Pack* open = window_.state().pack();
  const QString start = open ? QFileInfo(QFile::decodeName(open->Path().c_str())).absolutePath()
                             : window_.state().installDir;
  const QString path = window_.prompts().OpenFile(&window_, tr("打开"), PACK_FILTER, start);
  if (path.isEmpty()) return;
  LoadChosen(path);
}

void PackLoader::LoadChosen(const QString& path) {
  if (window_.state().busy != Busy::Idle) return;
  window_.setWindowTitle(CHOSEN_PACK_CAPTION + QDir::toNativeSeparators(path));
  window_.state().chosenPackPath = path;
  LoadPack();
}

void PackLoader::ReloadOpenPack() {
  const zrk::Pack* pack = window_.state().pack();
  if (!pack || window_.windowTitle() == WINDOW_CAPTION)
    LoadPack();
  else
    LoadChosen(QFile::decodeName(pack->Path().c_str()));
}

void PackLoader::ReloadOpenPackThenSay(const QString& first, const QString& caption) {
  doneFirst_ = first;
  doneCaption_ = caption;
  ReloadOpenPack();
  // A reload refused at once (a running job) still says what went before it.
  if (window_.state().busy != Busy::Loading && !doneFirst_.isEmpty()) {
    window_.prompts().Message(&window_, std::exchange(doneFirst_, {}), doneCaption_);
  }
}

void PackLoader::ReloadInPlace(std::function<void()> then) {
  if (then) afterInPlace_.push_back(std::move(then));
  if (inPlace_) return;  // the reload under way does it
  if (window_.state().busy != Busy::Idle || !window_.state().pack()) {
    // After the job that runs now; a job's own write is no outside change, and the watch
    // looks again once it has ended.
    if (!afterInPlace_.empty())
      QTimer::singleShot(200, this, [this] {
        if (!window_.ShuttingDown()) ReloadInPlace();
      });
    return;
  }
  inPlace_ = true;
  RememberView();
  // The folder view keeps its open folder, expansion and chosen rows by name, as over F5.
  if (auto* browse = window_.feature<BrowseFeature>())
    if (FolderView* folders = browse->folderView()) folders->RememberChoice();
  ReloadOpenPack();
  if (window_.state().busy != Busy::Loading) {  // refused at once
    inPlace_ = false;
    afterInPlace_.clear();
  }
}

// The main list's selection and scroll position, by entry name, to be found again in the
// table read anew (entries may have moved: another program removed or added some).
void PackLoader::RememberView() {
  view_ = {};
  QTableView* list = window_.controls().mainList;
  const zrk::EntryTable& table = window_.state().entries();
  if (QItemSelectionModel* selection = list->selectionModel()) {
    for (const QModelIndex& row : selection->selectedRows())
      if (const size_t e = window_.EntryOfRow(list, row.row()))
        view_.selected.emplace_back(table.Name(e));
    if (const QModelIndex current = selection->currentIndex(); current.isValid())
      if (const size_t e = window_.EntryOfRow(list, current.row()))
        view_.current = std::string(table.Name(e));
  }
  view_.scroll = list->verticalScrollBar()->value();
}

void PackLoader::RestoreView() {
  QTableView* list = window_.controls().mainList;
  QItemSelectionModel* selection = list->selectionModel();
  EntryListModel* model = window_.mainModel();
  if (selection && (!view_.selected.empty() || !view_.current.empty())) {
    std::unordered_set<std::string_view> wanted(view_.selected.begin(), view_.selected.end());
    const zrk::EntryTable& table = window_.state().entries();
    QItemSelection rows;
    QModelIndex current;
    for (size_t i = 1; i <= table.Size() && (!wanted.empty() || !view_.current.empty()); ++i) {
      const std::string_view name = table.Name(i);
      const bool chosen = wanted.erase(name) > 0, isCurrent = name == view_.current;
      if (!chosen && !isCurrent) continue;
      const int row = model->RowOfEntry(i);
      if (row < 0) continue;
      if (chosen) rows.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
      if (isCurrent) {
        current = model->index(row, 0);
        view_.current.clear();
      }
    }
    if (current.isValid()) selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
  }
  list->verticalScrollBar()->setValue(view_.scroll);
  view_ = {};
}

void TellFailure(MainWindow& window, QWidget* parent, const QString& text, const QString& caption,
                 zrk::ErrorKind kind) {
  if (kind != zrk::ErrorKind::Changed) {
    window.prompts().Message(parent, text, caption);
    return;
  }
  window.SetStatus(RELOAD_NEEDED_STATUS);
  auto* browse = window.feature<BrowseFeature>();
  const zrk::Pack* pack = window.state().pack();
  if (!browse || !pack) {
    window.prompts().Message(parent, text, caption);
    return;
  }
  const QString path = QDir::toNativeSeparators(QFile::decodeName(pack->Path().c_str()));
  if (window.prompts().Confirm(
          parent, text + QStringLiteral("\n\n") + PackLoader::tr("现在重新载入 %1 吗？").arg(path),
          caption))
    browse->loader()->ReloadOpenPack();
}

void PackLoader::LoadPack() {
  AppState& state = window_.state();
  if (state.busy != Busy::Idle) return;
  state.busy = Busy::Loading;
  // No other load may replace the table while the list loader reads it.
  SetLoadTriggersEnabled(false);
  // The old list stays shown while the directory is read, but no longer answers: the load may
  // replace its table at any moment.
  window_.controls().mainList->setEnabled(false);
  progressBefore_ = window_.controls().progress->value();

  QString path = state.chosenPackPath;
  if (path.isEmpty()) {
    path = PackPathIn(state.installDir, window_.options().registryPath);
    window_.setWindowTitle(WINDOW_CAPTION);
  }
  if (path.isEmpty()) {
    FinishOpening(path, NO_INSTALL_DIR_ERROR);
    return;
  }
  StartOpening(path);
}

void PackLoader::StartOpening(const QString& path) {
  const std::string file = QFile::encodeName(path).toStdString();
  stop_ = std::make_shared<std::atomic<bool>>(false);
  readPercent_.store(-1, std::memory_order_relaxed);
  readProgress_->start();
  // The directory of a large pack takes seconds to read: the window goes on answering
  // meanwhile, and the old pack stays open and whole until the new one has been read.
  worker_ = QThread::create([this, path, file, stop = stop_] {
    // The listing shows the bar from its start again and ends it: the read leaves its last
    // step to it.
    auto progress = [this, stop](size_t done, size_t total) {
      if (stop->load(std::memory_order_relaxed)) return false;
      if (done < total)
        readPercent_.store(int(double(done) / double(total) * 100.0), std::memory_order_relaxed);
      return true;
    };
    auto opened =
        std::make_shared<OpenedPack>(zrk::Pack::Open(file, zrk::OpenMode::ReadWrite, progress));
    QMetaObject::invokeMethod(
        this,
        [this, stop, path, opened] {
          // A load stopped by shut-down ends here: nothing may be shown any more.
          if (!stop->load()) FinishOpening(path, std::move(*opened));
        },
        Qt::QueuedConnection);
  });
  worker_->start();
}

void PackLoader::FinishOpening(const QString& path, OpenedPack pack) {
  readProgress_->stop();
  if (worker_) {
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
  }
  AppState& state = window_.state();
  if (!pack && !IsOpenFailure(pack.kind())) {
    // A pack that opened but cannot be read replaces nothing: the open pack and its list
    // stay as they were.
    window_.setWindowTitle(loadedCaption_);
    window_.controls().progress->setValue(progressBefore_);
    window_.controls().mainList->setEnabled(true);
    window_.prompts().Message(
        &window_, TakeDoneFirst() + LoadFailedText(LOAD_FAILED_TEXT, path, pack.failure()),
        OPEN_FAILED_CAPTION);
    state.chosenPackPath.clear();
    state.busy = Busy::Idle;
    SetLoadTriggersEnabled(true);
    inPlace_ = false;
    afterInPlace_.clear();
    return;
  }
  if (!pack) {
    // The old table stays listed, but no pack is open: body reads now find nothing.
    state.ClosePackKeepEntries();
    // A pack named by its path (the command line, a drop, the recent list, the open dialog) is
    // not the installation folder's: the first line does not send the user to look there.
    const QString first =
        state.chosenPackPath.isEmpty() ? OPEN_FAILED_TEXT.text() : tr("无法打开这个数据包");
    window_.prompts().Message(&window_,
                              TakeDoneFirst() + LoadFailedText(first, path, pack.failure()),
                              OPEN_FAILED_CAPTION);
  } else {
    state.AdoptPack(std::move(*pack));
    loadedCaption_ = window_.windowTitle();
    emit PackOpened(path);
  }
  StartListing();
}

QString PackLoader::TakeDoneFirst() {
  if (doneFirst_.isEmpty()) return {};
  return std::exchange(doneFirst_, {}) + QStringLiteral("\n\n");
}

void PackLoader::StartListing() {
  AppState& state = window_.state();
  window_.mainModel()->Clear();
  window_.controls().mainList->setEnabled(false);
  // Result rows name entries by index: after a load they would name entries of another table.
  window_.resultModel()->Clear();
  window_.controls().resultList->hide();

  const zrk::EntryTable* table = &state.entries();
  zrk::RemarksStore* store = state.remarks();
  stop_ = std::make_shared<std::atomic<bool>>(false);
  // The list view keeps a record per row in memory the window thread allocates as rows are
  // listed; touching fresh memory costs a page fault per page, up to 10 µs each on a virtual
  // machine, 100 ms and more at millions of rows. So the window thread takes that much heap
  // now, untouched, the worker touches it before it reads the remarks, and it goes back to the
  // allocator just before the rows are listed: the view's records are then carved from pages
  // that are already there. (It stays in the heap because start-up raised the allocator's
  // mmap threshold above its size: see KeepLargeBuffersForReuse.)
  constexpr size_t WARM_BYTES_PER_ROW = 16, WARM_MAX = size_t(200) << 20;
  warmHeapSize_ = std::min(table->Size() * WARM_BYTES_PER_ROW, WARM_MAX);
  warmTouched_.store(false, std::memory_order_relaxed);
  warmHeap_.reset(warmHeapSize_ >= (size_t(4) << 20) ? new (std::nothrow) char[warmHeapSize_]
                                                     : nullptr);
  worker_ = QThread::create(
      [this, table, store, stop = stop_, warm = warmHeap_.get(), warmSize = warmHeapSize_] {
        if (warm)
          for (size_t at = 0; at < warmSize && !stop->load(std::memory_order_relaxed); at += 4096)
            static_cast<volatile char*>(warm)[at] = 0;
        warmTouched_.store(true, std::memory_order_release);
        QElapsedTimer clock;
        clock.start();
        int shown = -1;
        auto progress = [&](size_t done, size_t total) {
          if (stop->load(std::memory_order_relaxed)) return false;
          const int percent = int(double(done) / double(total) * 100.0);
          if (percent == shown) return true;
          shown = percent;
          QMetaObject::invokeMethod(
              this,
              [this, stop, percent] {
                if (!stop->load()) window_.controls().progress->setValue(percent);
              },
              Qt::QueuedConnection);
          return true;
        };
        std::vector<std::pair<size_t, std::string>> remarks;
        if (store)
          remarks = store->LookupAll(*table, progress);
        else
          for (size_t i = 1; i <= table->Size() && progress(i, table->Size()); ++i) {
          }
        const qint64 elapsed = clock.elapsed();
        QMetaObject::invokeMethod(
            this,
            [this, stop, remarks = std::move(remarks), elapsed]() mutable {
              // A load stopped by shut-down ends here: nothing may be shown any more.
              if (!stop->load()) FinishListing(std::move(remarks), elapsed);
            },
            Qt::QueuedConnection);
      });
  worker_->start();
}

void PackLoader::FinishListing(std::vector<std::pair<size_t, std::string>> remarks,
                               qint64 elapsedMs) {
  worker_->wait();
  worker_->deleteLater();
  worker_ = nullptr;

  AppState& state = window_.state();
  zrk::EntryTable& table = state.entries();
  for (auto& [index, remark] : remarks) table.SetRemark(index, std::move(remark));
  FreeWarmHeap();
  window_.mainModel()->ShowFirst(0);
  ListNextSlice(elapsedMs);
}

void PackLoader::ListNextSlice(qint64 elapsedMs) {
  // The list view keeps a record per row, made and touched when rows are added: millions of
  // rows at once would hold the window for a third of a second. They are handed to it in
  // slices, one per turn of the event loop, so that the window answers in between; a small
  // pack is listed in one.
  constexpr int SLICE = 1 << 20;
  EntryListModel* model = window_.mainModel();
  const int total = int(window_.state().entries().Size());
  model->ShowFirst(model->rowCount() + std::min(SLICE, total - model->rowCount()));
  if (model->rowCount() < total) {
    QTimer::singleShot(0, this, [this, elapsedMs, stop = stop_] {
      // Shut-down stops the listing where it is.
      if (!stop->load()) ListNextSlice(elapsedMs);
    });
    return;
  }
  EndListing(elapsedMs);
}

void PackLoader::EndListing(qint64 elapsedMs) {
  AppState& state = window_.state();
  window_.controls().mainList->setEnabled(true);

  window_.SetStatus(StatusLine(elapsedMs, window_.mainModel()->rowCount()));
  SetLoadTriggersEnabled(true);
  state.chosenPackPath.clear();
  state.busy = Busy::Idle;
  emit window_.PackListed();
  if (std::exchange(inPlace_, false)) {
    // Said in the status line, not in a box: nobody asked for this load.
    window_.SetStatus(tr("数据包已被其他程序修改，已重新载入") + QStringLiteral("  ") +
                      window_.Status());
    RestoreView();
    for (auto& then : std::exchange(afterInPlace_, {})) then();
    return;
  }
  if (doneFirst_.isEmpty())
    window_.prompts().Message(&window_, LOAD_DONE_TEXT);
  else
    window_.prompts().Message(
        &window_, std::exchange(doneFirst_, {}) + QLatin1Char('\n') + LOAD_DONE_TEXT, doneCaption_);
}

}  // namespace zrkview
