// How long the window goes without answering around the commands that change or reload a
// large pack, on the offscreen platform with the real window: deleting one entry, renaming
// one, turning the folder view on and off, F5, and the reload after another program wrote
// the pack; each with the folder view off and on. While a command runs, a thread asks the
// window thread for an answer every 5 ms (a queued call, as a click is a queued event) and
// notes how long each waited, from the command until it is done and for a second and a half
// after, when work the window left for later (slices, a folder index) has run too.
// Also the load itself (the click on "载入Data" to "载入完成") and 查找全部 over the table.
// Usage: write_answer_bench PACK [RUNS [list|folders]]   (a make_big_pack.py pack; it is
// copied, and only the copy is written; RUNS times each command, 3 by default; "list" or
// "folders" runs only the commands with the folder view off, or on)
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchApplication.h"
#include "BenchPrompts.h"
#include "app/AppState.h"
#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "core/pack/Pack.h"

namespace {

using Clock = std::chrono::steady_clock;

/// Says yes to every question, and gives `answer` to every text asked for.
class AnsweringPrompts : public zrkbench::QuietPrompts {
 public:
  std::optional<QString> answer;
  bool Confirm(QWidget*, const QString&, const QString&) override { return true; }
  std::optional<QString> InputText(QWidget*, const QString&, const QString&,
                                   const QString&) override {
    return answer;
  }
};

/// Asks the window thread for an answer every 5 ms from a thread of its own.
class Prober {
 public:
  explicit Prober(QObject& receiver) : receiver_(receiver) {}

  void Start() {
    {
      std::lock_guard lock(mutex_);
      waits_.clear();
      slow_.clear();
    }
    start_ = Clock::now();
    done_ = false;
    thread_ = std::thread([this] {
      while (!done_.load()) {
        const auto sent = Clock::now();
        QMetaObject::invokeMethod(
            &receiver_,
            [this, sent] {
              const auto now = Clock::now();
              const double wait = std::chrono::duration<double, std::milli>(now - sent).count();
              std::lock_guard lock(mutex_);
              waits_.push_back(wait);
              // Calls answered together waited for the same stretch: its longest wait stands
              // for it.
              const double at = std::chrono::duration<double, std::milli>(now - start_).count();
              if (wait > 50 && (slow_.empty() || at - slow_.back().first > 2))
                slow_.emplace_back(at, wait);
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  struct Figures {
    double median = 0, longest = 0;
    std::vector<std::pair<double, double>> slow;  // (ms after the start, wait) above 50 ms
  };

  Figures Stop() {
    done_ = true;
    thread_.join();
    // The last calls sent are answered before the figures are taken.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    std::lock_guard lock(mutex_);
    Figures f;
    std::vector<double> sorted = waits_;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
      f.median = sorted[sorted.size() / 2];
      f.longest = sorted.back();
    }
    f.slow = slow_;
    return f;
  }

 private:
  QObject& receiver_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<double> waits_;
  std::vector<std::pair<double, double>> slow_;
  Clock::time_point start_;
};

/// Runs the window's event loop until `done` holds (looked at every 2 ms) or `limitMs` passed.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void Idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Result {
  std::vector<double> doneMs, longest, median;
};

class Bench {
 public:
  Bench(const QString& pack, const QTemporaryDir& dir) : pack_(pack) {
    options_.configPath = dir.filePath("Config.ini");
    options_.registryPath = dir.filePath("user.reg");
    options_.remarksPath = dir.filePath("note");
    options_.cacheDir = dir.path();
    options_.tempDir = dir.filePath("temp");
    prompts_.silent = true;
    window_ = std::make_unique<zrkview::MainWindow>(state_, prompts_, options_);
    window_->SetUp();
    window_->show();
    QApplication::processEvents();
    prober_ = std::make_unique<Prober>(receiver_);
  }
  ~Bench() { window_->ShutDown(); }

  zrkview::MainControls& c() { return window_->controls(); }
  zrkview::FolderView& folders() {
    return *window_->feature<zrkview::BrowseFeature>()->folderView();
  }

  /// Runs `command` from the event loop and measures until `done`, then `settleMs` more.
  void Measure(const std::string& what, const std::function<void()>& command,
               const std::function<bool()>& done, int settleMs = 1500) {
    prober_->Start();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, command);
    const bool finished = RunUntil(done, 600000);
    const double doneMs = double(clock.elapsed());
    Idle(settleMs);
    const Prober::Figures f = prober_->Stop();
    Result& r = results_[what];
    if (std::find(order_.begin(), order_.end(), what) == order_.end()) order_.push_back(what);
    r.doneMs.push_back(doneMs);
    r.longest.push_back(f.longest);
    r.median.push_back(f.median);
    std::printf("%-34s %s in %6.0f ms; answers: median %5.1f ms, longest %6.1f ms", what.c_str(),
                finished ? "done" : "NOT DONE", doneMs, f.median, f.longest);
    for (const auto& [at, wait] : f.slow) std::printf("  [%.0f ms at %.0f]", wait, at);
    std::printf("\n");
    std::fflush(stdout);
  }

  void Load() {
    prompts_.doneAt = -1;
    prompts_.clock.start();
    // As if chosen with "管理Data": F5 then loads the same file again.
    Measure(
        "load (to 载入完成)",
        [this] { window_->feature<zrkview::BrowseFeature>()->loader()->LoadChosen(pack_); },
        [this] { return prompts_.doneAt >= 0; }, 1000);
    std::printf("  载入完成 after %lld ms\n", static_cast<long long>(prompts_.doneAt));
    loadMs_.push_back(double(prompts_.doneAt));
  }

  // Chooses entry row `row` of the main list, or reveals entry row + 1 in the folder view.
  void Choose(int row) {
    if (folders().IsOn()) {
      folders().Reveal(size_t(row) + 1);
      c().folderList->setFocus();
    } else {
      QTableView* list = c().mainList;
      list->setFocus();
      const QModelIndex i = list->model()->index(row, 0);
      list->selectionModel()->setCurrentIndex(
          i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      list->scrollTo(i);
    }
    Idle(200);
  }

  void Delete(int row, const std::string& where) {
    Choose(row);
    window_->SetStatus(QStringLiteral("-"));
    Measure(
        "delete one entry (" + where + ")", [this] { c().deleteAction->trigger(); },
        [this] { return window_->Status().startsWith(QStringLiteral("已删除")); });
  }

  void Rename(int row, const std::string& where) {
    Choose(row);
    prompts_.answer = QStringLiteral("..\\data\\renamed\\bench_%1.png").arg(++renames_);
    window_->SetStatus(QStringLiteral("-"));
    Measure(
        "rename one entry (" + where + ")", [this] { c().renameAction->trigger(); },
        [this] { return window_->Status().startsWith(QStringLiteral("已重命名为")); });
  }

  void Reload(const std::string& where) {
    prompts_.doneAt = -1;
    prompts_.clock.start();
    Measure(
        "F5 (" + where + ")", [this] { c().reloadAction->trigger(); },
        [this] { return prompts_.doneAt >= 0; });
  }

  // Another program renames an entry in the pack; the window notices and loads it again.
  void OutsideWrite(const std::string& where) {
    if (!state_.pack()) {
      std::fprintf(stderr, "no pack open\n");
      return;
    }
    const std::string path = state_.pack()->Path();
    const size_t index = state_.entries().Size() / 3;
    const std::string name = "..\\data\\outside\\bench_" + std::to_string(++renames_) + ".png";
    std::thread other([&] {
      auto pack = zrk::Pack::Open(path);
      if (!pack || !(*pack)->RenameEntry(index, name))
        std::fprintf(stderr, "the other program could not write the pack\n");
    });
    other.join();
    window_->SetStatus(QStringLiteral("-"));
    Measure(
        "reload after another's write (" + where + ")", [] {},
        [this] { return window_->Status().contains(QStringLiteral("已重新载入")); });
  }

  void FolderView(bool on) {
    Measure(
        on ? "folder view on" : "folder view off",
        [this, on] { c().folderViewAction->setChecked(on); },
        [this, on] { return c().folderView->isVisible() == on; });
  }

  void FindAll() {
    c().searchBox->setText(QStringLiteral("file_00"));
    window_->SetStatus(QStringLiteral("-"));
    Measure(
        "find all \"file_00\"", [this] { c().findAllButton->click(); },
        [this] { return state_.busy == zrkview::Busy::Idle && window_->Status() != "-"; }, 300);
    std::printf("  status: %s\n", window_->Status().left(24).toUtf8().constData());
    c().searchBox->clear();
    Idle(300);
  }

  void Report() const {
    std::printf("\nsummary (each: longest wait of every run, then the median time to done)\n");
    for (const std::string& what : order_) {
      const Result& r = results_.at(what);
      std::vector<double> done = r.doneMs;
      std::sort(done.begin(), done.end());
      std::printf("%-34s longest", what.c_str());
      for (const double l : r.longest) std::printf(" %.0f", l);
      std::printf(" ms; done after %.0f ms\n", done[done.size() / 2]);
    }
  }

 private:
  QString pack_;
  zrkview::AppState state_;
  AnsweringPrompts prompts_;
  zrkview::ViewerOptions options_;
  std::unique_ptr<zrkview::MainWindow> window_;
  QObject receiver_;
  std::unique_ptr<Prober> prober_;
  std::map<std::string, Result> results_;
  std::vector<std::string> order_;
  std::vector<double> loadMs_;
  int renames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  zrkbench::BenchApplication app(argc, argv);
  zrkview::ApplyAppearance(app);
  if (argc < 2) {
    std::fprintf(stderr, "usage: write_answer_bench PACK [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  const bool list = only != "folders", folders = only != "list";
  QTemporaryDir dir;
  const QString pack = dir.filePath("Data.zrk");
  if (!QFile::copy(QString::fromLocal8Bit(argv[1]), pack)) {
    std::fprintf(stderr, "cannot copy %s\n", argv[1]);
    return 1;
  }
  Bench bench(pack, dir);
  bench.Load();
  for (int run = 0; run < runs; ++run) {
    std::printf("-- run %d\n", run + 1);
    if (list) {
      bench.FindAll();
      bench.Delete(500000 - run, "list");
      bench.Rename(400000 - run, "list");
      bench.Reload("list");
      bench.OutsideWrite("list");
    }
    bench.FolderView(true);
    if (folders) {
      bench.Delete(600000 - run, "folder view");
      bench.Rename(300000 - run, "folder view");
      bench.Reload("folder view");
      bench.OutsideWrite("folder view");
    }
    bench.FolderView(false);
  }
  bench.Report();
  return 0;
}
