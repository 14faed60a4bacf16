/*
 * Answers the window's drag and drop events ahead of its own handlers. The drop repeats the tests
 * made while dragging, since the window may have become busy in between, and an accepted path is
 * only queued for the loader.
 */
#include "browse/PackDrop.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "browse/PackLoader.h"

namespace zrkview {

PackDrop::PackDrop(MainWindow& window, PackLoader& loader)
    : QObject(&window), window_(window), loader_(loader) {
  // Qt sends drag events only to widgets that accept drops; without this the filter would see
  // none.
  window_.setAcceptDrops(true);
  window_.installEventFilter(this);
}

QString PackDrop::DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls[0].isLocalFile()) return {};
  const QString path = urls[0].toLocalFile();
  // Folders arrive as local URLs too; isFile() turns them away, as it does paths that do not
  // exist.
  return QFileInfo(path).isFile() ? path : QString();
}

bool PackDrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Rows dragged out of the lists are files of this pack, no pack to load.
      if (window_.state().busy == Busy::Idle && !drag->source() &&
          !DroppedFile(drag->mimeData()).isEmpty())
        drag->acceptProposedAction();
      else
        drag->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString path = DroppedFile(drop->mimeData());
      if (path.isEmpty() || drop->source() || window_.state().busy != Busy::Idle) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // The load shows message boxes: they must not run inside the drag source's event loop.
      QMetaObject::invokeMethod(
          &loader_, [loader = &loader_, path] { loader->LoadChosen(path); }, Qt::QueuedConnection);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace zrkview
