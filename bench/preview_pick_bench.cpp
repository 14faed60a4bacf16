// Peak memory of the viewer when the user picks one entry with the image preview on: loads a
// pack in the real main window (offscreen), selects the entry's row and lets the preview run.
// Made for the zero-bomb pack of make_zero_bomb.py. A figure, not a test.
// Usage: preview_pick_bench PACK [ROW]
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "BenchApplication.h"
#include "BenchPrompts.h"
#include "app/AppState.h"
#include "app/Appearance.h"
#include "app/MainWindow.h"

namespace {

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  zrkbench::BenchApplication app(argc, argv);
  zrkview::ApplyAppearance(app);
  if (argc < 2) {
    std::fprintf(stderr, "usage: preview_pick_bench PACK [ROW]\n");
    return 2;
  }
  const QString pack = QString::fromLocal8Bit(argv[1]);
  const int row = argc > 2 ? std::atoi(argv[2]) : 0;

  QTemporaryDir dir;
  zrkview::AppState state;
  zrkbench::QuietPrompts prompts;
  zrkview::ViewerOptions options;
  options.configPath = dir.filePath("Config.ini");
  options.registryPath = dir.filePath("user.reg");
  options.remarksPath = dir.filePath("note");
  zrkview::MainWindow window(state, prompts, options);
  window.SetUp();
  window.show();
  QApplication::processEvents();
  state.chosenPackPath = pack;  // as if chosen with "管理Data"
  window.controls().loadButton->click();
  if (!QTest::qWaitFor([&] { return prompts.loaded; }, 120000)) return 1;
  window.controls().previewImagesBox->setChecked(true);
  QApplication::processEvents();
  const long before = PeakRssKiB();

  QElapsedTimer clock;
  clock.start();
  QTableView* list = window.controls().mainList;
  // Clicked as the user does.
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::qWait(300);  // the selection reaches the panel and the preview on the next turn
  std::printf("%d rows; status: %s\n", list->model()->rowCount(),
              window.Status().toUtf8().constData());
  std::printf("picked row %d: %lld ms; peak RSS %ld KiB (%ld KiB before picking)\n", row,
              static_cast<long long>(clock.elapsed()), PeakRssKiB(), before);
  return 0;
}
