// Figures for browsing by folders, the filter and the text previews, on the offscreen
// platform with the real window:
//   - turning the folder view on (tree built and shown) and the memory it adds;
//   - opening a folder of 10,000 entries and sorting it by size;
//   - a filter keystroke, from the text changing to the new list shown;
//   - the text preview of a 1 MiB text entry and the hex preview of a large binary entry;
//   - how long the window takes to answer a click while a pack is being loaded.
// Usage: folder_bench PACK   (the pack from make_big_pack.py; 1,000,000 entries by default)
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "BenchPrompts.h"
#include "app/AppState.h"
#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "app/PreviewSink.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryPreviewText.h"
#include "browse/FilterBox.h"
#include "browse/FolderModels.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "core/names/FolderIndex.h"
#include "core/pack/Pack.h"
#include "core/pack/PackBuilder.h"

namespace {

// Resident memory now, in KiB.
long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A small pack beside the big one: a folder of 10,000 entries, a 1 MiB text and a 4 MiB
// binary entry.
std::string MakeSidePack(const QString& dir) {
  std::vector<zrk::NewEntry> entries;
  for (int i = 0; i < 10000; ++i)
    entries.push_back({"..\\big\\file" + std::to_string(i * 7919 % 10007) + ".dds",
                       zrk::Bytes(size_t(i % 97 + 1), uint8_t('x'))});
  std::string text;
  while (text.size() < (size_t(1) << 20)) text += "key" + std::to_string(text.size()) + " = 值\r\n";
  entries.push_back({"..\\text.lua", zrk::Bytes(text.begin(), text.end())});
  zrk::Bytes binary(size_t(4) << 20);
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t(i * 2654435761u >> 24);
  entries.push_back({"..\\blob.bin", binary});
  const std::string path = (dir + "/side.zrk").toStdString();
  if (auto made = zrk::WritePack(path, entries); !made)
    std::fprintf(stderr, "side pack: %s\n", made.error().c_str());
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  zrkbench::BenchApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: folder_bench PACK\n");
    return 2;
  }
  QTemporaryDir dir;
  zrkview::AppState state;
  zrkbench::QuietPrompts prompts;
  prompts.silent = true;
  zrkview::ViewerOptions options;
  options.configPath = dir.filePath("Config.ini");
  options.remarksPath = dir.filePath("note");
  options.cacheDir = dir.path();
  options.tempDir = dir.filePath("temp");
  zrkview::MainWindow window(state, prompts, options);
  window.SetUp();
  window.show();
  auto* browse = window.feature<zrkview::BrowseFeature>();
  zrkview::MainControls& c = window.controls();

  auto load = [&](const QString& pack) {
    QSignalSpy listed(&window, &zrkview::MainWindow::PackListed);
    browse->loader()->LoadChosen(pack);
    if (listed.isEmpty()) listed.wait(600000);
  };

  // The window's answer while a pack loads: a timer that should fire every 10 ms, and the
  // longest gap between its shots from the click on "载入Data" to the end of the listing.
  {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      worst = std::max(worst, now - last);
      last = now;
    });
    clock.start();
    tick.start();
    load(QString::fromLocal8Bit(argv[1]));
    tick.stop();
    std::printf("load of %zu entries: %lld ms; longest the window did not answer: %lld ms\n",
                state.entries().Size(), clock.elapsed(), worst);
  }

  // A second with the list on screen, as anyone takes before the next click: the window makes
  // the filter's snapshot of the names in slices meanwhile.
  QTest::qWait(1000);

  // Turning the folder view on: the tree built (a large table's a slice per turn of the event
  // loop) and painted, and the longest the window went without a timer's shot meanwhile.
  for (int run = 0; run < 3; ++run) {
    const long before = RssKiB();
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      worst = std::max(worst, clock.elapsed() - last);
      last = clock.elapsed();
    });
    clock.start();
    tick.start();
    c.folderViewAction->trigger();
    QApplication::processEvents();
    while (!browse->folderView()->index())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    const qint64 ms = clock.elapsed();
    tick.stop();
    worst = std::max(worst, ms - last);
    std::printf("folder view on: %lld ms, longest without an answer %lld ms, %+ld MiB resident\n",
                ms, worst, (RssKiB() - before) / 1024);
    c.folderViewAction->trigger();
    QApplication::processEvents();
  }

  // A filter keystroke over the whole table: in the main list, in the folder view once the
  // names are ranked, and in the folder view sorting the hits by their names' keys (as it
  // does until the ranks come).
  zrkview::FilterBox* filter = browse->filterBox();
  enum Mode { MAIN_LIST, RANKED, BY_KEYS };
  for (const Mode mode : {MAIN_LIST, RANKED, BY_KEYS}) {
    if (mode == RANKED) {
      // The snapshot exists after the main list's keystrokes: turning the view on ranks it.
      QSignalSpy ranked(filter, &zrkview::FilterBox::NameRanksReady);
      QElapsedTimer clock;
      clock.start();
      c.folderViewAction->trigger();
      const qint64 shown = clock.elapsed();
      if (!filter->HasNameRanks()) ranked.wait(600000);
      std::printf("names ranked %lld ms after the folder view was turned on (%lld ms to show it)\n",
                  clock.elapsed(), shown);
    }
    if (mode == BY_KEYS) browse->folderView()->SetNameRanks(nullptr);
    const char* where = mode == MAIN_LIST ? "main list"
                        : mode == RANKED  ? "folder view, ranked"
                                          : "folder view, by keys";
    for (const char* text : {"界", "file_00", "*.png", "sub123\\", "zzz"}) {
      std::vector<double> times;
      for (int run = 0; run < 5; ++run) {
        c.filterBox->clear();
        QApplication::processEvents();
        QSignalSpy applied(filter, &zrkview::FilterBox::Applied);
        QElapsedTimer clock;
        clock.start();
        c.filterBox->setText(QString::fromUtf8(text));
        while (filter->Pending()) applied.wait(10000);
        QApplication::processEvents();
        times.push_back(double(clock.elapsed()));
      }
      std::sort(times.begin(), times.end());
      std::printf(
          "filter \"%s\" (%s): median %.0f ms (%.0f-%.0f), %d rows\n", text, where, Median(times),
          times.front(), times.back(),
          mode == MAIN_LIST ? c.mainList->model()->rowCount() : c.folderList->model()->rowCount());
    }
    c.filterBox->clear();
    QApplication::processEvents();
  }
  c.folderViewAction->trigger();
  QApplication::processEvents();

  // A folder of 10,000 entries, opened and sorted, and the text previews, on a side pack.
  load(QString::fromStdString(MakeSidePack(dir.path())));
  c.folderViewAction->trigger();
  auto* view = browse->folderView();
  const uint32_t big = view->index()->FindPath("big");
  std::vector<double> open, sort;
  for (int run = 0; run < 5; ++run) {
    view->OpenFolder(zrk::FolderIndex::ROOT);
    QElapsedTimer clock;
    clock.start();
    view->OpenFolder(big);
    QApplication::processEvents();
    open.push_back(double(clock.elapsed()));
    clock.restart();
    c.folderList->sortByColumn(zrkview::FolderContentsModel::SIZE,
                               run % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
    QApplication::processEvents();
    sort.push_back(double(clock.elapsed()));
  }
  std::printf("open a folder of %d entries: median %.0f ms; sort it by size: median %.0f ms\n",
              c.folderList->model()->rowCount(), Median(open), Median(sort));

  const zrk::Pack& pack = *state.pack();
  for (const char* name : {"..\\text.lua", "..\\blob.bin"}) {
    const size_t index = pack.Entries().Find(name);
    std::vector<double> times, whole;
    for (int run = 0; run < 5; ++run) {
      QElapsedTimer clock;
      clock.start();
      const auto shown = zrkview::PreviewTextOf(pack, index, state.previewMaxBytes);
      window.previewSink()->ShowText(shown.text, shown.hex);
      QApplication::processEvents();
      times.push_back(double(clock.elapsed()));
      // A long text's later lines come a piece per turn of the event loop.
      while (c.textPreview->document()->characterCount() < shown.text.size() + 1)
        QApplication::processEvents();
      whole.push_back(double(clock.elapsed()));
    }
    std::printf(
        "preview of %s (%d bytes): median %.0f ms to the first screen, %.0f ms to the "
        "last line\n",
        name, pack.Entries().At(index).unpackedSize, Median(times), Median(whole));
  }
  window.ShutDown();
  return 0;
}
