// How long the window takes to answer while a pack loads, on the offscreen platform with the
// real window:
//   - the click on "载入Data" itself (the window thread's share of starting the load);
//   - while the load runs, a thread asks the window thread for an answer every 20 ms (a
//     queued call, as a click is a queued event) and notes how long each waited;
//   - quitting (closing the window) in the middle of the directory read.
// Usage: load_answer_bench [PACK...]   (without a pack: a sparse pack of 7,000,000 empty
// records, made in a temporary folder; a make_big_pack.py pack can be given as well)
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchApplication.h"
#include "BenchPrompts.h"
#include "app/AppState.h"
#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "browse/BrowseFeature.h"
#include "browse/PackLoader.h"
#include "core/base/EntryTable.h"

namespace {

// A pack of `count` records that holds no bytes on disk past its header.
bool MakeSparsePack(const std::string& path, int32_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  unsigned char header[zrk::PACK_DIRECTORY_OFFSET] = {};
  for (int i = 0; i < 4; ++i) header[zrk::PACK_COUNT_OFFSET + i] = (count >> (8 * i)) & 0xFF;
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.close();
  std::error_code error;
  std::filesystem::resize_file(
      path, uintmax_t(zrk::PACK_DIRECTORY_OFFSET + int64_t(count) * zrk::PACK_RECORD_SIZE), error);
  return out.good() && !error;
}

struct Window {
  zrkview::AppState state;
  zrkbench::QuietPrompts prompts;
  zrkview::ViewerOptions options;
  std::unique_ptr<zrkview::MainWindow> window;

  explicit Window(const QTemporaryDir& dir) {
    options.configPath = dir.filePath("Config.ini");
    options.registryPath = dir.filePath("user.reg");
    options.remarksPath = dir.filePath("note");
    window = std::make_unique<zrkview::MainWindow>(state, prompts, options);
    window->SetUp();
    window->show();
    QApplication::processEvents();
    prompts.silent = true;
  }
};

void MeasureLoad(const QTemporaryDir& dir, const QString& pack) {
  Window w(dir);
  w.state.chosenPackPath = pack;  // as if chosen with "管理Data"

  // The prober: a queued call every 20 ms, each noting how long it waited for the window.
  std::mutex mutex;
  std::vector<double> waits;
  std::vector<std::pair<qint64, double>> slow;  // (ms after the click, wait) of waits > 50 ms
  std::atomic<bool> done{false};
  QObject receiver;
  std::thread prober([&] {
    while (!done.load()) {
      const auto sent = std::chrono::steady_clock::now();
      QMetaObject::invokeMethod(
          &receiver,
          [&, sent] {
            const std::chrono::duration<double, std::milli> wait =
                std::chrono::steady_clock::now() - sent;
            std::lock_guard lock(mutex);
            waits.push_back(wait.count());
            if (wait.count() > 50) slow.emplace_back(w.prompts.clock.elapsed(), wait.count());
          },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  qint64 openedAt = -1;
  QObject::connect(w.window->feature<zrkview::BrowseFeature>()->loader(),
                   &zrkview::PackLoader::PackOpened, [&] { openedAt = w.prompts.clock.elapsed(); });
  w.prompts.clock.start();
  QElapsedTimer clickClock;
  clickClock.start();
  w.window->controls().loadButton->click();
  const qint64 clickMs = clickClock.elapsed();
  const bool loaded = QTest::qWaitFor([&] { return w.prompts.doneAt >= 0; }, 600000);
  done = true;
  prober.join();
  QApplication::processEvents();

  std::lock_guard lock(mutex);
  std::sort(waits.begin(), waits.end());
  const auto at = [&](double q) {
    return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, size_t(q * waits.size()))];
  };
  std::printf(
      "%s: %zu entries, load %s in %lld ms (directory read %lld ms); the click itself %lld ms; "
      "answers while loading "
      "(%zu asked): median %.1f ms, 99th percentile %.1f ms, longest %.1f ms\n",
      pack.toUtf8().constData(), w.state.entries().Size(), loaded ? "done" : "NOT done",
      static_cast<long long>(w.prompts.doneAt), static_cast<long long>(openedAt),
      static_cast<long long>(clickMs), waits.size(), at(0.5), at(0.99),
      waits.empty() ? 0.0 : waits.back());
  for (const auto& [when, wait] : slow)
    std::printf("  waited %.0f ms, answered %lld ms after the click\n", wait,
                static_cast<long long>(when));
}

void MeasureQuit(const QTemporaryDir& dir, const QString& pack) {
  Window w(dir);
  w.state.chosenPackPath = pack;
  w.window->controls().progress->setValue(100);
  w.window->controls().loadButton->click();
  QProgressBar* bar = w.window->controls().progress;
  // In the middle of the directory read: its progress has reached the window.
  if (!QTest::qWaitFor([&] { return bar->value() >= 5 && bar->value() < 100; }, 600000)) {
    std::printf("%s: the read showed no progress to quit in\n", pack.toUtf8().constData());
    return;
  }
  const int percent = bar->value();
  QElapsedTimer clock;
  clock.start();
  w.window->close();  // what 文件 › 退出 does
  std::printf("%s: quit at %d %% of the directory read took %lld ms\n", pack.toUtf8().constData(),
              percent, static_cast<long long>(clock.elapsed()));
}

}  // namespace

int main(int argc, char** argv) {
  zrkbench::BenchApplication app(argc, argv);
  zrkview::ApplyAppearance(app);
  QTemporaryDir dir;
  QStringList packs;
  for (int i = 1; i < argc; ++i) packs << QString::fromLocal8Bit(argv[i]);
  if (packs.isEmpty()) {
    const QString sparse = dir.filePath("sparse.zrk");
    if (!MakeSparsePack(sparse.toStdString(), 7'000'000)) {
      std::fprintf(stderr, "cannot make %s\n", sparse.toUtf8().constData());
      return 1;
    }
    packs << sparse;
  }
  for (const QString& pack : packs) {
    MeasureLoad(dir, pack);
    MeasureQuit(dir, pack);
  }
  return 0;
}
