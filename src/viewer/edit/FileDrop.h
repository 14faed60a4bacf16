#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QWidget;

namespace zrkview {

class MainWindow;

/// Files dropped on the entry lists, or on the preview over or beside them. A single pack (a .zrk
/// file) loads as one dropped on the window does, and so does any single file while no pack is
/// open; anything else is added to the pack file by file, as "添加新文件" adds one. Folders are not
/// added: the drop names them.
class FileDrop : public QObject {
  Q_OBJECT
 public:
  /// What a drop on a list does.
  struct Plan {
    QString pack;         ///< a pack to load; empty when the drop adds files
    QStringList files;    ///< files to add, in the order dropped
    QStringList folders;  ///< folders among them, which are refused
    bool Empty() const { return pack.isEmpty() && files.isEmpty() && folders.isEmpty(); }
  };

  /// Takes the drops on these lists' viewports, and on the preview.
  FileDrop(MainWindow& window, const QList<QWidget*>& targets);

  /// What dropping `data` would do; empty for anything but local files and folders.
  static Plan PlanDrop(const QMimeData* data, bool packOpen);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// The folder (with its last backslash) of the entry on the row at `at` of the list whose
  /// viewport is `viewport` (for the preview, of the active list's row beneath it); empty when
  /// no entry is there.
  QString FolderAt(QObject* viewport, QPoint at) const;

  MainWindow& window_;
};

}  // namespace zrkview
