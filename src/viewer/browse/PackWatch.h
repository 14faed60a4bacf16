#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;
class QWidget;

namespace zrkview {

class MainWindow;
class PackLoader;

/// Notices other programs' writes to the open pack (`zrk sync`, the mount, another window):
/// it watches the pack's file and its folder (a writer may rename a new file over the pack),
/// and once the writes have settled loads the pack again in place. Where that cannot be done
/// without the user (a dialog is open, the text editor holds unsaved edits), a bar in the
/// status line says the pack changed on disk and offers the reload. The window's own writes
/// are no change: the pack's table follows them.
class PackWatch : public QObject {
  Q_OBJECT
 public:
  PackWatch(MainWindow& window, PackLoader& loader);

  /// Watches the pack at `path` from now on (each load calls it).
  void Follow(const QString& path);
  /// Looks at the pack now: what the watch does once a change has settled.
  void CheckNow();
  /// The bar that offers the reload; hidden unless a change waits for the user.
  QWidget* bar() const { return bar_; }

 private:
  void Changed();
  bool MayReloadNow() const;
  void Reload();

  MainWindow& window_;
  PackLoader& loader_;
  QFileSystemWatcher* watcher_;
  QTimer* settle_;
  QWidget* bar_;
  QString path_;
};

}  // namespace zrkview
