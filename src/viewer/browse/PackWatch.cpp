#include "browse/PackWatch.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <chrono>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "browse/PackLoader.h"
#include "core/pack/Pack.h"
#include "edit/EditFeature.h"
#include "edit/TextEditorWindow.h"

namespace zrkview {

PackWatch::PackWatch(MainWindow& window, PackLoader& loader)
    : QObject(&loader),
      window_(window),
      loader_(loader),
      watcher_(new QFileSystemWatcher(this)),
      settle_(new QTimer(this)),
      bar_(new QWidget(&window)) {
  // A sync writes for seconds: the reload waits until the writes have stopped for a moment.
  settle_->setSingleShot(true);
  settle_->setInterval(300);
  connect(settle_, &QTimer::timeout, this, &PackWatch::CheckNow);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &PackWatch::Changed);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &PackWatch::Changed);

  auto* layout = new QHBoxLayout(bar_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(tr("数据包已被其他程序修改"), bar_);
  auto* reload = new QPushButton(tr("重新载入(&R)"), bar_);
  reload->setAccessibleName(tr("重新载入已被其他程序修改的数据包"));
  layout->addWidget(text);
  layout->addWidget(reload);
  connect(reload, &QPushButton::clicked, this, &PackWatch::Reload);
  bar_->hide();
  window.statusBar()->addPermanentWidget(bar_);
  // Whatever load comes next shows the pack as it is.
  connect(&window, &MainWindow::PackListed, bar_, &QWidget::hide);
}

void PackWatch::Follow(const QString& path) {
  if (!window_.options().watchPack) return;
  const QString file = QFileInfo(path).absoluteFilePath();
  const QString folder = QFileInfo(file).absolutePath();
  if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  path_ = file;
  watcher_->addPath(file);
  watcher_->addPath(folder);
}

void PackWatch::Changed() {
  // A file renamed over the pack is another file: it is watched from now on.
  if (!path_.isEmpty() && !watcher_->files().contains(path_) && QFileInfo::exists(path_))
    watcher_->addPath(path_);
  settle_->start();
}

void PackWatch::CheckNow() {
  if (window_.ShuttingDown()) return;
  const zrk::Pack* pack = window_.state().pack();
  if (!pack) return;
  if (window_.state().busy != Busy::Idle) {
    settle_->start();  // once the window's own job is done
    return;
  }
  const zrk::Status s = pack->CheckUnchanged(std::chrono::milliseconds(0));
  if (s.ok()) return;
  if (s.kind() == zrk::ErrorKind::Busy) {
    settle_->start();  // another program is still writing
    return;
  }
  if (s.kind() != zrk::ErrorKind::Changed) return;
  if (MayReloadNow())
    Reload();
  else
    bar_->show();
}

// A reload replaces the table under whatever shows an entry of it: a dialog that asks about
// one, or the editor's unsaved text (whose save looks at the entry anew) wait for the user.
bool PackWatch::MayReloadNow() const {
  if (QApplication::activeModalWidget()) return false;
  if (auto* edit = window_.feature<EditFeature>())
    if (edit->HasUnsavedEdits()) return false;
  return true;
}

void PackWatch::Reload() {
  bar_->hide();
  loader_.ReloadInPlace();
}

}  // namespace zrkview
