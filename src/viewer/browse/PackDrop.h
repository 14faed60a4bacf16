#pragma once

#include <QObject>
#include <QString>

class QMimeData;

namespace zrkview {

class MainWindow;
class PackLoader;

/// A pack file dropped on the window loads as one chosen through "管理Data" does. Only a
/// single local file is taken, and nothing while the window is busy.
class PackDrop : public QObject {
  Q_OBJECT
 public:
  PackDrop(MainWindow& window, PackLoader& loader);

  /// The local file a drop would load, or empty when the data is not exactly one file.
  static QString DroppedFile(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow& window_;
  PackLoader& loader_;
};

}  // namespace zrkview
