/*
 * Turns dragged rows into real files before the drag carries anything: Export checks the window's
 * state and the selection's size, unpacks the entries into a new session folder while its caller
 * waits, and returns URLs of what reached the disk. Each refusal returns null and leaves its
 * message to TellLater, which posts it to the event loop. When just some entries fail the drag
 * still goes ahead, and the message about them waits in the drag data's destructor.
 */
#include "export/DragOut.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <functional>
#include <map>
#include <set>

#include "app/AppState.h"
#include "app/BusyGuard.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "core/export/ExportEngine.h"
#include "core/names/EntryNames.h"
#include "export/ExportReport.h"

namespace zrkview {
namespace {

// Drag data that runs a last step when the drag is over: the drag deletes its data then.
class DragOutData : public QMimeData {
 public:
  std::function<void()> whenDone;
  ~DragOutData() override {
    if (whenDone) whenDone();
  }
};

}  // namespace

// The window is the parent too, so it deletes this object and the reference stays valid for as
// long as exports can run.
DragOut::DragOut(MainWindow& window) : QObject(&window), window_(window) {}

void DragOut::TellLater(const QString& text, const QString& caption) {
  // The queued call may run after the window has begun to go away, so it holds a guarded pointer
  // and drops the message if that has become null.
  QPointer<MainWindow> window(&window_);
  QMetaObject::invokeMethod(
      this,
      [window, text, caption] {
        if (window) window->prompts().Message(window, text, caption);
      },
      Qt::QueuedConnection);
}

QMimeData* DragOut::Export(const std::vector<size_t>& entries) {
  if (window_.state().busy != Busy::Idle) {
    TellLater(BusyText(window_.state().busy), BUSY_CAPTION);
    return nullptr;
  }
  const zrk::Pack* pack = window_.state().pack();
  if (!pack) {
    TellLater(tr("没有打开的数据包，请先载入Data"), EXPORT_ERROR_CAPTION);
    return nullptr;
  }
  const zrk::EntryTable& table = pack->Entries();
  int64_t bytes = 0;
  // A negative size counts as zero, so it cannot pull the total down and let a large selection
  // under the limit.
  for (const size_t e : entries) bytes += std::max<int64_t>(table.At(e).unpackedSize, 0);
  if (entries.size() > MAX_DRAG_ENTRIES || bytes > MAX_DRAG_BYTES) {
    // The selection's size is rounded up to whole MB: one byte over 512 MB reads as 513, never as
    // the 512 that is allowed.
    TellLater(tr("一次最多拖出 %1 个文件、共 %2 MB；这次选中了 %3 个文件、共 %4 MB。\n"
                 "请用右键菜单的“导出”导出这么多文件。")
                  .arg(MAX_DRAG_ENTRIES)
                  .arg(MAX_DRAG_BYTES >> 20)
                  .arg(entries.size())
                  .arg((bytes + (1 << 20) - 1) >> 20),
              EXPORT_ERROR_CAPTION);
    return nullptr;
  }

  const QString cannot = tr("无法拖出：%1");
  QString error;
  const QString folder = window_.sessionFolder().NewFolder(QStringLiteral("drag-"), &error);
  if (folder.isEmpty()) {
    TellLater(cannot.arg(error), EXPORT_ERROR_CAPTION);
    return nullptr;
  }
  zrk::ExportRequest request;
  request.pack = pack;
  request.entries = entries;
  request.outputDir = QFile::encodeName(folder).toStdString();
  request.layout = zrk::ExportLayout::Flat;
  request.threads = unsigned(std::max(2, QThread::idealThreadCount()));
  // Rows of the same file name from different folders all arrive, under names of their own.
  request.distinctNames = true;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The lambda limits the read lock to the export itself and lets a failed lock leave through the
  // same Result, so one check below handles both.
  zrk::Result<zrk::ExportResult> result = [&]() -> zrk::Result<zrk::ExportResult> {
    auto lock = pack->LockBodiesForReading();
    if (!lock) return lock.failure();
    return zrk::ExportEntries(request);
  }();
  // Restored ahead of the failure branch, since each override cursor set needs its own restore on
  // every path.
  QGuiApplication::restoreOverrideCursor();
  if (!result) {
    if (result.kind() == zrk::ErrorKind::Changed) window_.SetStatus(RELOAD_NEEDED_STATUS);
    TellLater(cannot.arg(FailureText(result.failure())), EXPORT_ERROR_CAPTION);
    return nullptr;
  }

  // The files on disk, in the order of the rows: entries written whole, and those written
  // empty because their body does not unpack (as an export writes them).
  std::set<size_t> onDisk(result->written.begin(), result->written.end());
  for (const zrk::ExportProblem& p : result->problems)
    if (p.writtenEmpty) onDisk.insert(p.index);
  std::map<size_t, std::filesystem::path> renamed(result->renamed.begin(), result->renamed.end());
  QList<QUrl> urls;
  std::set<std::filesystem::path> offered;
  for (const size_t e : entries) {
    if (!onDisk.count(e)) continue;
    // A name the engine chose to avoid a clash takes precedence; computing the path from the
    // entry's name would point at the other entry's file.
    auto path = renamed.count(e) ? zrk::Result<std::filesystem::path>(renamed[e])
                                 : zrk::EntryOutputPath(request.outputDir, table.Name(e),
                                                        zrk::ExportLayout::Flat);
    // A path already offered is skipped, so two entries that resolve to one file give a single
    // URL.
    if (path && offered.insert(*path).second)
      urls << QUrl::fromLocalFile(QFile::decodeName(path->c_str()));
  }

  const QString problems = DragOutProblems(table, *result);
  if (urls.isEmpty()) {
    TellLater(problems, EXPORT_ERROR_CAPTION);
    return nullptr;
  }
  auto* data = new DragOutData;
  data->setUrls(urls);
  if (!problems.isEmpty()) {
    // The receiver's drag data can outlive this object, so the callback checks a guarded pointer.
    QPointer<DragOut> self(this);
    data->whenDone = [self, problems] {
      if (self) self->TellLater(problems, EXPORTED_CAPTION);
    };
  }
  return data;
}

}  // namespace zrkview
