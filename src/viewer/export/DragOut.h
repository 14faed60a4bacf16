#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class QMimeData;

namespace zrkview {

class MainWindow;

/// The most entries, and unpacked bytes, one drag out of the lists carries: the files are
/// written when the drag starts, while the window waits. Larger selections go through
/// "导出", which runs beside the window with its progress.
inline constexpr size_t MAX_DRAG_ENTRIES = 2000;
inline constexpr int64_t MAX_DRAG_BYTES = int64_t(512) << 20;

/// Rows dragged out of either list to a file manager or the desktop: their entries are
/// exported, unpacked and under their file names, into a new folder of the session's private
/// folder, and the drag offers those files. They stay there until the viewer closes, since
/// the receiver may copy them after the drop.
class DragOut : public QObject {
  Q_OBJECT
 public:
  explicit DragOut(MainWindow& window);

  /// The data a drag of these entries carries (text/uri-list of the written files), or null
  /// when nothing can be dragged; the user is told why, and about entries left out, once the
  /// drag is over.
  QMimeData* Export(const std::vector<size_t>& entries);

 private:
  // Shows a message once the event loop is back, outside the drag.
  void TellLater(const QString& text, const QString& caption);

  MainWindow& window_;
};

}  // namespace zrkview
