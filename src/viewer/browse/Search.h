#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "app/UiText.h"

class QThread;

namespace zrk {
class FilterCorpus;
}

namespace zrkview {

class MainWindow;

/// Texts of the search.
inline constexpr UiText SEARCHING_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "正在努力翻阅中！请稍后 ~(≧▽≦)/~");
inline constexpr UiText FIND_END_TEXT = QT_TRANSLATE_NOOP("zrkview", "未找到或者已达到末尾");
/// Find previous found nothing above the last hit.
inline constexpr UiText FIND_START_TEXT = QT_TRANSLATE_NOOP("zrkview", "未找到或者已达到开头");
inline constexpr UiText FIND_NEXT_CAPTION = QT_TRANSLATE_NOOP("zrkview", "查找文件");

/// Find next over the main list, and find all into the search-result list on a worker.
class Search : public QObject {
  Q_OBJECT
 public:
  explicit Search(MainWindow& window);
  ~Search() override;

  /// Stops a running worker and waits for it (shut-down).
  void Stop();
  /// Where find all gets the filter's snapshot of the names (null while there is none): the
  /// snapshot's fast search finds the candidates, and only they are looked at as find all
  /// matches. Without it, every name is.
  void SetSnapshotSource(std::function<std::shared_ptr<const zrk::FilterCorpus>()> source) {
    snapshotSource_ = std::move(source);
  }
  /// The closing status line of a find all.
  static QString ClosingStatus(qint64 elapsedMs, qint64 hits);

 public slots:
  /// "查找文件": marks the next main-list row below the last hit whose name holds the text.
  void FindNext();
  /// Shift+F3: marks the hit above the last one, from the bottom when there is none.
  void FindPrevious();
  /// "查找全部" and Enter: lists every entry whose name or remark holds the text.
  void FindAll();
  /// Emptying the search box brings the main list back.
  void SearchTextChanged(const QString& text);

 signals:
  /// Find next or find previous marked the row of entry `index` in the main list.
  void HitMarked(size_t index);

 private:
  void Finish(qint64 elapsedMs);

  MainWindow& window_;
  QThread* worker_ = nullptr;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::function<std::shared_ptr<const zrk::FilterCorpus>()> snapshotSource_;
};

}  // namespace zrkview
