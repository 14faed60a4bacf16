// Time from a click on "载入Data" to the "载入完成" message, on the offscreen platform, for a
// generated pack with remarks; then the time to scroll to the last row and select it.
// Usage: viewer_load_bench PACK [REMARKS]   (the pack from make_big_pack.py)
#include <sqlite3.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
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
#include "browse/EntryListModel.h"
#include "core/pack/Pack.h"
#include "core/remarks/RemarksStore.h"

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
    std::fprintf(stderr, "usage: viewer_load_bench PACK [REMARKS]\n");
    return 2;
  }
  const QString pack = QString::fromLocal8Bit(argv[1]);
  const long remarks = argc > 2 ? std::atol(argv[2]) : 10000;

  QTemporaryDir dir;
  const QString note = dir.filePath("note");
  long written = 0;
  {
    auto opened = zrk::Pack::Open(pack.toStdString(), zrk::OpenMode::ReadOnly);
    auto store = zrk::RemarksStore::Open(note.toStdString());  // creates the table
    if (!opened || !store) return 1;
    const zrk::EntryTable& table = (*opened)->Entries();
    sqlite3* db = nullptr;
    sqlite3_open(note.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO main VALUES (?1, ?2)", -1, &insert, nullptr);
    // Remarks spread over the table: every (count / remarks)-th entry has one.
    const size_t step = remarks > 0 ? std::max<size_t>(1, table.Size() / size_t(remarks)) : 0;
    for (size_t i = 1; step && i <= table.Size() && written < remarks; i += step, ++written) {
      const std::string name = zrk::RemarkNameToDatabase(table.Name(i));
      const std::string remark = "remark " + std::to_string(i);
      sqlite3_bind_text(insert, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, remark.data(), int(remark.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  const long rssBefore = PeakRssKiB();
  zrkview::AppState state;
  zrkbench::QuietPrompts prompts;
  zrkview::ViewerOptions options;
  options.configPath = dir.filePath("Config.ini");
  options.registryPath = dir.filePath("user.reg");
  options.remarksPath = note;
  zrkview::MainWindow window(state, prompts, options);
  window.SetUp();
  window.show();
  QApplication::processEvents();
  state.chosenPackPath = pack;  // as if chosen with "管理Data"

  prompts.clock.start();
  window.controls().loadButton->click();
  if (!QTest::qWaitFor([&] { return prompts.doneAt >= 0; }, 120000)) return 1;
  const qint64 loadMs = prompts.doneAt;
  QApplication::processEvents();  // the list paints its first rows

  QElapsedTimer clock;
  clock.start();
  QTableView* list = window.controls().mainList;
  list->scrollToBottom();
  list->selectRow(list->model()->rowCount() - 1);
  QApplication::processEvents();
  const qint64 scrollMs = clock.elapsed();

  std::printf(
      "%lld entries, %ld remarks: 载入Data -> 载入完成 %lld ms, listed %d rows, "
      "%zu remarks attached; scroll to last row and select %lld ms; "
      "peak RSS %ld KiB (%ld KiB before the window)\n",
      static_cast<long long>(state.entries().Size()), written, static_cast<long long>(loadMs),
      list->model()->rowCount(),
      [&] {
        size_t n = 0;
        for (size_t i = 1; i <= state.entries().Size(); ++i)
          n += !state.entries().Remark(i).empty();
        return n;
      }(),
      static_cast<long long>(scrollMs), PeakRssKiB(), rssBefore);
  std::printf("status: %s\n", window.Status().toUtf8().constData());

  // Find all: from the click on "查找全部" to the closing status line, for a text that hits
  // about one entry in ten ("file_00001" .. ) and for one that hits nothing.
  for (const char* text : {"file_00001", "no such name"}) {
    window.controls().searchBox->setText(QString::fromLatin1(text));
    QApplication::processEvents();
    clock.restart();
    window.controls().findAllButton->click();
    if (!QTest::qWaitFor([&] { return state.busy == zrkview::Busy::Idle; }, 120000)) return 1;
    const qint64 findMs = clock.elapsed();
    std::printf("find all \"%s\": %lld ms to the closing line, %d rows; status: %s\n", text,
                static_cast<long long>(findMs), window.resultModel()->rowCount(),
                window.Status().toUtf8().constData());
  }
  window.controls().searchBox->clear();

  // Stepping through the main list with the arrow key, previews off: time per step, each
  // step filling the property panel.
  window.controls().previewImagesBox->setChecked(false);
  window.controls().playSoundsBox->setChecked(false);
  list->setFocus();
  list->selectRow(0);
  QApplication::processEvents();
  const int steps = 2000;
  clock.restart();
  for (int i = 0; i < steps; ++i) {
    QTest::keyClick(list, Qt::Key_Down);
    QApplication::processEvents();
  }
  const double perStepMs = double(clock.elapsed()) / steps;
  std::printf("arrow-key steps: %.3f ms each over %d steps (key repeat is about 33 ms)\n",
              perStepMs, steps);
  window.ShutDown();
  return 0;
}
