#include "edit/FileDrop.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableView>
#include <QUrl>
#include <QWidget>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "browse/BrowseFeature.h"
#include "browse/FolderModels.h"
#include "browse/FolderView.h"
#include "browse/PackLoader.h"
#include "core/names/Gbk.h"
#include "edit/EditFeature.h"
#include "edit/TextEditorWindow.h"

namespace zrkview {

FileDrop::FileDrop(MainWindow& window, const QList<QWidget*>& targets)
    : QObject(&window), window_(window) {
  // The preview lies over the lists or beside them: files dropped on it are added as on the
  // list, not taken by the window for a pack to open.
  const MainControls& c = window.controls();
  QList<QWidget*> all = targets;
  for (QWidget* preview :
       {c.previewBox, static_cast<QWidget*>(c.previewOverlay), static_cast<QWidget*>(c.textPreview),
        c.textPreview ? c.textPreview->viewport() : nullptr})
    if (preview) all << preview;
  for (QWidget* target : all) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
  }
}

FileDrop::Plan FileDrop::PlanDrop(const QMimeData* data, bool packOpen) {
  Plan plan;
  if (!data || !data->hasUrls()) return plan;
  const QList<QUrl> urls = data->urls();
  for (const QUrl& url : urls)
    if (!url.isLocalFile()) return plan;
  for (const QUrl& url : urls) {
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.isDir())
      plan.folders << path;
    else if (info.isFile())
      plan.files << path;
  }
  // One pack on its own is opened, not stored inside the open one; with no pack open there is
  // nothing to add to, so a single file is taken for a pack as on the rest of the window.
  if (plan.files.size() == 1 && plan.folders.isEmpty() &&
      (!packOpen ||
       QFileInfo(plan.files[0]).suffix().compare(QLatin1String("zrk"), Qt::CaseInsensitive) == 0)) {
    plan.pack = plan.files[0];
    plan.files.clear();
  }
  return plan;
}

QString FileDrop::FolderAt(QObject* viewport, QPoint at) const {
  auto* list = qobject_cast<QTableView*>(viewport->parent());
  if (!list || list->viewport() != viewport) {
    // Dropped on the preview: the row beneath it counts, where the preview lies over the
    // list; beside the folder view's list, the folder it lists.
    auto* dropped = qobject_cast<QWidget*>(viewport);
    list = window_.ActiveList();
    if (!dropped || !list) return {};
    at = list->viewport()->mapFromGlobal(dropped->mapToGlobal(at));
    if (!list->viewport()->rect().contains(at)) at = QPoint(-1, -1);
  }
  const QModelIndex row = list->indexAt(at);
  // In the folder view, a folder's row stands for that folder, and the room below the rows
  // for the folder listed.
  auto* contents = qobject_cast<FolderContentsModel*>(list->model());
  auto* browse = window_.feature<BrowseFeature>();
  const zrk::FolderIndex* folders =
      browse && browse->folderView() ? browse->folderView()->index() : nullptr;
  if (contents && folders) {
    const auto* item = row.isValid() ? contents->ItemAt(row.row()) : nullptr;
    if (!item || item->folder) {
      // The index leaves out the "..\" that entry names begin with.
      const std::string path = folders->Path(item ? item->id : contents->Folder());
      if (path.empty()) return {};
      return QStringLiteral("..\\") + QString::fromStdString(zrk::GbkNameForDisplay(path)) +
             QLatin1Char('\\');
    }
  }
  const size_t entry = row.isValid() ? window_.EntryOfRow(list, row.row()) : 0;
  if (!entry) return {};
  const QString name =
      QString::fromStdString(zrk::GbkNameForDisplay(window_.state().entries().Name(entry)));
  return name.left(name.lastIndexOf(QLatin1Char('\\')) + 1);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Rows dragged inside the window are no files to add.
      const bool fromHere = drag->source() != nullptr;
      if (!fromHere && window_.state().busy == Busy::Idle &&
          !PlanDrop(drag->mimeData(), window_.state().pack() != nullptr).Empty()) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const Plan plan = PlanDrop(drop->mimeData(), window_.state().pack() != nullptr);
      if (drop->source() != nullptr || plan.Empty() || window_.state().busy != Busy::Idle) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      const QString folder = FolderAt(watched, drop->position().toPoint());
      // The prompts must not run inside the drag source's event loop.
      QMetaObject::invokeMethod(
          this,
          [this, plan, folder] {
            if (!plan.pack.isEmpty()) {
              if (auto* browse = window_.feature<BrowseFeature>())
                browse->loader()->LoadChosen(plan.pack);
            } else if (auto* edit = window_.feature<EditFeature>()) {
              edit->AddDroppedFiles(plan.files, plan.folders, folder);
            }
          },
          Qt::QueuedConnection);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace zrkview
