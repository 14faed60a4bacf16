#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/UiText.h"
#include "core/base/Result.h"

class QThread;
class QTimer;
class QWidget;

namespace zrk {
class Pack;
}

namespace zrkview {

class MainWindow;
class PackWatch;

/// Texts of a load.
inline constexpr UiText OPEN_FAILED_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "未能打开Data.zrk，请查看安装目录是否正确");
inline constexpr UiText OPEN_FAILED_CAPTION = QT_TRANSLATE_NOOP("zrkview", "c错误");
/// First line when a pack opened but its directory could not be read.
inline constexpr UiText LOAD_FAILED_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "无法载入这个数据包，原来的列表保持不变");
inline constexpr UiText LOAD_DONE_TEXT = QT_TRANSLATE_NOOP("zrkview", "载入完成");
inline constexpr UiText PACK_FILTER = QT_TRANSLATE_NOOP("zrkview", "Vellmar数据包（*.zrk）|*.zrk");

/// Shows why a command failed (`text`). When it was refused because another program changed
/// the pack since it was loaded (`kind` Changed), also offers to load the same pack again at
/// once: the buttons alone would load another pack when this one was not the installation
/// folder's.
void TellFailure(MainWindow& window, QWidget* parent, const QString& text, const QString& caption,
                 zrk::ErrorKind kind);

/// Loads a pack: opens it and reads its directory on a worker, then lists it from a worker
/// that looks up the remarks in one pass. The window fetches the read's progress and is sent
/// the listing's; the window thread alone changes the state and the widgets.
class PackLoader : public QObject {
  Q_OBJECT
 public:
  explicit PackLoader(MainWindow& window);
  ~PackLoader() override;

  /// True while a worker of the load (the directory read or the listing) runs.
  bool Running() const { return worker_ != nullptr; }
  /// Stops a running worker, waits for it to end, and drops what it had still queued for the
  /// window (shut-down): no load finishes after this.
  void Stop();
  /// The status line written after a load.
  static QString StatusLine(qint64 elapsedMs, qint64 files);
  /// The message of a failed load: `first`, then a line naming the file and the reason.
  static QString LoadFailedText(const QString& first, const QString& path,
                                const zrk::Error& failure);

 public slots:
  /// "载入Data": opens the chosen pack, or the installation directory's.
  void LoadPack();
  /// "管理Data" and 文件 › 打开 › zrk: asks for a pack, then loads it.
  void ChoosePack();
  /// Loads `path` as if it had been chosen in the open dialog (the command line).
  void LoadChosen(const QString& path);
  /// Loads the open pack's file again: "载入Data" when it is the installation folder's pack,
  /// otherwise the path it was opened from (a pack chosen, dropped or given at start, which
  /// "载入Data" would not load).
  void ReloadOpenPack();
  /// ReloadOpenPack, after which one message says `first` and that the load is done (in
  /// place of the load's own "载入完成"), with `caption`.
  void ReloadOpenPackThenSay(const QString& first, const QString& caption);
  /// Loads the open pack again after another program changed it, in place: no "载入完成",
  /// the selection (by name) and the list's scroll position kept, then `then` runs (when
  /// the load listed the pack). While a job runs, the reload waits for it.
  void ReloadInPlace(std::function<void()> then = {});

 signals:
  /// A pack opened and its table replaced the old one; `path` is the file.
  void PackOpened(const QString& path);

 private:
  using OpenedPack = zrk::Result<std::unique_ptr<zrk::Pack>>;

  void SetLoadTriggersEnabled(bool on);
  // What ReloadOpenPackThenSay asked to say, to go before a failure; empty when nothing.
  QString TakeDoneFirst();
  void StartOpening(const QString& path);
  void FinishOpening(const QString& path, OpenedPack pack);
  void StartListing();
  void FinishListing(std::vector<std::pair<size_t, std::string>> remarks, qint64 elapsedMs);
  void ListNextSlice(qint64 elapsedMs);
  void EndListing(qint64 elapsedMs);
  void RememberView();
  void RestoreView();

  MainWindow& window_;
  QThread* worker_ = nullptr;
  std::shared_ptr<std::atomic<bool>> stop_;
  // Heap memory the listing worker touches so the list view finds it ready (see StartListing).
  std::unique_ptr<char[]> warmHeap_;
  size_t warmHeapSize_ = 0;
  // Set (release) by the worker once it no longer touches warmHeap_, read (acquire) before
  // the heap is freed: the hand-over in a form every checker sees.
  std::atomic<bool> warmTouched_{false};
  // The directory read's last percent (-1: none yet), shown by readProgress_'s ticks.
  std::atomic<int> readPercent_{-1};
  QTimer* readProgress_;
  void FreeWarmHeap();
  QString loadedCaption_;
  // Said before "载入完成" by the next load (ReloadOpenPackThenSay), in one message.
  QString doneFirst_;
  QString doneCaption_;
  // The progress bar's value before the load, shown again when the load replaces nothing.
  int progressBefore_ = 0;
  // A reload in place (ReloadInPlace): what to do after it, and the view to restore.
  bool inPlace_ = false;
  std::vector<std::function<void()>> afterInPlace_;
  struct View {
    std::vector<std::string> selected;  // GBK names of the main list's selected rows
    std::string current;                // and of its current row
    int scroll = 0;
  } view_;
  PackWatch* watch_ = nullptr;
};

}  // namespace zrkview
