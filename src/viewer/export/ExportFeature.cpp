/*
 * Runs exports on an ExportRun worker and keeps the window's state in step with it. The menu
 * commands and the unpack-all button pass their checks, take the pack's read lock, set the busy
 * state and call StartRun; FinishRun then undoes these and reports the outcome. Just one run
 * exists at a time, and bodyLock_, requested_ and the busy state belong to it from start to
 * finish. Drags out of the lists take a separate path through DragOut, which Attach connects to
 * the list models.
 */
#include "export/ExportFeature.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <cstring>

#include "app/AppState.h"
#include "app/BusyGuard.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "app/SettingsWindow.h"
#include "browse/BrowseFeature.h"
#include "browse/EntryListModel.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "export/DragOut.h"
#include "export/ExportReport.h"
#include "preview/PreviewDecode.h"

namespace zrkview {
namespace {

constexpr UiText UNPACK_ALL_TEXT = QT_TRANSLATE_NOOP("zrkview", "全部解压");
constexpr UiText NO_PACK_TEXT = QT_TRANSLATE_NOOP("zrkview", "没有打开的数据包，请先载入Data");

// A PNG export holds the pixels the preview shows, so it decodes as the preview does (Qt for
// BMP and JPG); it runs on the engine's worker threads, which QImageReader allows.
zrk::Result<zrk::RgbaImage> DecodeLikePreview(std::string_view name, zrk::ByteView content) {
  // The extension is what follows the last dot, in lower case: "a.b.DDS" gives "dds", and a name
  // without a dot gives an empty one.
  const size_t dot = name.rfind('.');
  const QString ext =
      dot == std::string_view::npos
          ? QString()
          : QString::fromLatin1(name.data() + dot + 1, qsizetype(name.size() - dot - 1)).toLower();
  const QImage image = DecodePreviewImage(zrk::Bytes(content.begin(), content.end()), ext)
                           .convertToFormat(QImage::Format_RGBA8888);
  // Converting a null image yields a null image, so this one check after the conversion also
  // catches a failed decode.
  if (image.isNull()) return zrk::Error{"the picture does not decode", zrk::ErrorKind::Malformed};
  zrk::RgbaImage rgba{image.width(), image.height(), {}};
  rgba.pixels.resize(size_t(rgba.width) * size_t(rgba.height) * 4);
  const size_t row = size_t(rgba.width) * 4;
  // Rows are copied one at a time through scanLine, so the result is tightly packed at width × 4
  // bytes whatever stride the image uses.
  for (int y = 0; y < rgba.height; ++y)
    std::memcpy(rgba.pixels.data() + row * size_t(y), image.constScanLine(y), row);
  return rgba;
}

}  // namespace

std::unique_ptr<Feature> MakeExportFeature() { return std::make_unique<ExportFeature>(); }

void ExportFeature::Attach(MainWindow& window) {
  window_ = &window;
  run_ = new ExportRun(this);
  connect(run_, &ExportRun::Progress, window.controls().progress, &QProgressBar::setValue);
  connect(run_, &ExportRun::Finished, this, &ExportFeature::FinishRun);
  MainControls& c = window.controls();
  connect(c.unpackAllButton, &QPushButton::clicked, this, &ExportFeature::UnpackAll);
  connect(c.exportAction, &QAction::triggered, this, &ExportFeature::ExportFlat);
  connect(c.exportTreeAction, &QAction::triggered, this, &ExportFeature::ExportWithTree);
  connect(c.exportPngAction, &QAction::triggered, this, &ExportFeature::ExportAsPng);

  auto* dragOut = new DragOut(window);
  // The models keep a bare pointer to the DragOut, which is a child of the window and so lives
  // until the window is destroyed.
  const auto exportDrag = [dragOut](const std::vector<size_t>& entries) {
    return dragOut->Export(entries);
  };
  window.mainModel()->SetDragExport(exportDrag);
  window.resultModel()->SetDragExport(exportDrag);
  // The folder list's model is reached through the view, so the cast finds out whether it takes a
  // drag exporter; if not, it is left without one.
  if (auto* folders = dynamic_cast<EntryDragModel*>(c.folderList->model()))
    folders->SetDragExport(exportDrag);
  for (QTableView* list : {c.mainList, c.resultList, c.folderList}) list->setDragEnabled(true);
}

// The order matters: the workers read entry bodies under the lock, so it is released only after
// Wait has returned. The busy state is cleared here as well, without relying on FinishRun.
void ExportFeature::ShutDown() {
  if (!Running()) return;
  run_->Cancel();
  run_->Wait();
  bodyLock_.reset();
  window_->state().busy = Busy::Idle;
}

void ExportFeature::ExportFlat() {
  // A folder chosen in the folder view goes out with its tree: flat, its files could clash.
  auto* browse = window_->feature<BrowseFeature>();
  // All three must hold: a folder is selected in the folder view, and that view is the active
  // list. A folder left selected while another list is active does not change the layout.
  const bool folder = browse && browse->folderView() &&
                      browse->folderView()->SelectedFolder() != zrk::FolderIndex::NONE &&
                      window_->ActiveList() == window_->controls().folderList;
  ExportSelected(folder ? zrk::ExportLayout::Tree : zrk::ExportLayout::Flat);
}

void ExportFeature::ExportWithTree() { ExportSelected(zrk::ExportLayout::Tree); }

void ExportFeature::ExportAsPng() { ExportSelected(zrk::ExportLayout::Flat, true); }

void ExportFeature::CancelRun() {
  if (run_) run_->Cancel();
}

bool ExportFeature::EnsureExportDir() {
  // Asked again each time the command runs while none is set; a cancelled prompt ends the
  // command instead of asking forever.
  if (!window_->state().exportDir.isEmpty()) return true;
  return !ChooseExportDir(*window_).isEmpty();
}

// The export folder is settled before the selection is looked at, so that the message for an empty
// selection has a place to name. The lock comes before the busy state, so a failed lock leaves the
// window idle.
void ExportFeature::ExportSelected(zrk::ExportLayout layout, bool asPng) {
  if (RefuseWhileBusy(*window_)) return;
  if (!EnsureExportDir()) return;
  std::vector<size_t> entries = window_->SelectedEntries();
  if (entries.empty()) {
    // Nothing selected: the message alone tells where exports go.
    window_->prompts().Message(window_, EXPORT_PLACE_TEXT, EXPORTED_CAPTION);
    return;
  }
  if (!window_->state().pack()) {
    window_->prompts().Message(window_, NO_PACK_TEXT);
    return;
  }
  if (!LockBodies(tr("无法导出：%1"))) return;
  window_->state().busy = Busy::Exporting;
  StartRun(std::move(entries), layout, asPng);
}

void ExportFeature::UnpackAll() {
  // This has to precede RefuseWhileBusy: a run sets the busy state itself, so the button could
  // otherwise never stop it.
  if (Running()) {
    CancelRun();
    return;
  }
  if (RefuseWhileBusy(*window_)) return;
  if (window_->state().entries().Empty()) return;
  if (!window_->state().pack()) {
    window_->prompts().Message(window_, NO_PACK_TEXT);
    return;
  }
  if (!EnsureExportDir()) return;
  if (!LockBodies(tr("无法解压：%1"))) return;
  window_->state().busy = Busy::Unpacking;
  // No list means the whole pack. FinishRun tells this case by the Unpacking state and does not
  // touch requested_, which is empty then.
  StartRun(std::nullopt, zrk::ExportLayout::Tree);
}

// On success the lock moves into bodyLock_ and outlives this call, until FinishRun or ShutDown
// resets it. On failure the user has been told and the caller just returns.
bool ExportFeature::LockBodies(const QString& failText) {
  auto lock = window_->state().pack()->LockBodiesForReading();
  if (!lock) {
    TellFailure(*window_, window_, failText.arg(FailureText(lock.failure())), EXPORT_ERROR_CAPTION,
                lock.kind());
    return false;
  }
  bodyLock_ = std::move(*lock);
  return true;
}

void ExportFeature::StartRun(std::optional<std::vector<size_t>> entries, zrk::ExportLayout layout,
                             bool asPng) {
  // Copied before the list is moved into the request, because the summary in FinishRun compares
  // the outcome with what was asked for.
  requested_ = entries;
  zrk::ExportRequest request;
  request.pack = window_->state().pack();
  request.entries = std::move(entries);
  request.outputDir = QFile::encodeName(window_->state().exportDir).toStdString();
  request.layout = layout;
  // At least two threads, even where Qt reports one core or cannot tell the number.
  request.threads = unsigned(std::max(2, QThread::idealThreadCount()));
  if (asPng) {
    request.imagesAsPng = true;
    // big.dds and big.jpg both become big.png: the later one gets a name of its own rather
    // than replace the earlier one ("导出" keeps its rule that the later one wins).
    request.distinctNames = true;
    request.decodeImage = DecodeLikePreview;
  }
  // The button that started unpack-all stops any run while it lasts.
  window_->controls().unpackAllButton->setText(STOP_RUN_TEXT);
  run_->Start(std::move(request), hook_);
}

void ExportFeature::FinishRun(std::shared_ptr<zrk::Result<zrk::ExportResult>> result) {
  // Read before the next line clears it: the busy state is the sole record of which command
  // started the run.
  const bool unpacking = window_->state().busy == Busy::Unpacking;
  window_->state().busy = Busy::Idle;
  // Lock, busy state and button text are all back to idle before a message appears, so nothing is
  // held up while the user reads it.
  bodyLock_.reset();
  window_->controls().unpackAllButton->setText(UNPACK_ALL_TEXT);
  const zrk::EntryTable& table = window_->state().entries();
  if (!*result) {
    window_->prompts().Message(
        window_,
        (unpacking ? tr("无法解压：%1") : tr("无法导出：%1")).arg(FailureText(result->failure())),
        EXPORT_ERROR_CAPTION);
  } else if (unpacking) {
    window_->prompts().Message(window_, UnpackSummary(table, **result));
  } else {
    // Dereferencing requested_ is valid here because a run that is not an unpack-all comes from
    // ExportSelected, which passes a list that is not empty.
    window_->prompts().Message(window_, ExportSummary(table, *requested_, **result),
                               EXPORTED_CAPTION);
  }
  requested_.reset();
  // Emitted last, so that a listener finds the window idle and may start another run.
  emit RunFinished();
}

}  // namespace zrkview
