#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "app/MainControls.h"
#include "app/Prompts.h"
#include "app/SessionFolder.h"
#include "app/Settings.h"

class QTableView;

namespace zrkview {

class AppState;
class EntryListModel;
class Feature;
class PreviewSink;
class Prompts;
class ResultListModel;

/// Where the window keeps its outside files; tests pass their own.
struct ViewerOptions {
  QString configPath;            ///< Config.ini; empty = DefaultPlaces().configPath
  QString registryPath;          ///< Wine's user.reg; empty = $WINEPREFIX/user.reg
  QString remarksPath = "note";  ///< the remarks database; relative to the current directory
  QString cacheDir;              ///< the folder of the sound cache files; empty = current one
  bool withFeatures = true;      ///< false: controls only, no handlers (layout tests)
  /// Opens a web address in the desktop's browser, true when one took it; tests record it
  /// instead.
  std::function<bool(const QUrl&)> openUrl;
  /// Starts a program detached, true when it started; tests record it instead.
  std::function<bool(const QString& program, const QStringList& args)> startDetached;
  /// Opens a local file with the desktop's default program; true when one was started. Empty
  /// means QDesktopServices; tests record the file instead.
  std::function<bool(const QUrl&)> openFile;
  /// Where the private folders of files handed to other programs are made; empty = a folder
  /// below the system's temporary folder.
  QString tempDir;
  /// Whether other programs' writes to the open pack are followed as they happen; tests of a
  /// table left behind by such a write turn it off.
  bool watchPack = true;
};

/// The main window: its controls at their design places, the set-up and shut-down
/// sequences, and the helpers every subsystem shares. Handlers live in the subsystems'
/// Feature classes, not here.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(AppState& state, Prompts& prompts, ViewerOptions options = {},
             QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The window's set-up: settings, registry fallback, export folder prompt, check boxes,
  /// the features' set-up, the remarks store, the credit line.
  void SetUp();
  /// Shut-down: the features (audio) first, then the remarks store. Runs once.
  void ShutDown();

  AppState& state() { return state_; }
  /// The prompts to ask with; once shut-down has begun, ones that show nothing.
  Prompts& prompts() { return shutDown_ ? noPrompts_ : prompts_; }
  /// True once shut-down has begun.
  bool ShuttingDown() const { return shutDown_; }
  Settings& settings() { return settings_; }
  /// The private folder of files handed to other programs; removed at shut-down.
  SessionFolder& sessionFolder() { return sessionFolder_; }
  const ViewerOptions& options() const { return options_; }
  MainControls& controls() { return controls_; }
  EntryListModel* mainModel() { return mainModel_; }
  ResultListModel* resultModel() { return resultModel_; }

  /// Writes the status bar's first part.
  void SetStatus(const QString& text);
  /// The status bar's first part, whole (it may be shown shortened).
  const QString& Status() const { return status_; }

  /// The search-result list while it is shown, else the folder view's contents while that
  /// is shown, else the main list.
  QTableView* ActiveList() const;
  /// The lowest-numbered selected row of a list, or -1.
  static int FirstSelectedRow(QTableView* list);
  /// Entry index of a row of either list; 0 when the row shows no entry of the table.
  size_t EntryOfRow(QTableView* list, int row) const;
  /// Entry index of a list's first selected row; 0 when none is selected or the row shows no
  /// entry of the table.
  size_t FirstSelectedEntry(QTableView* list) const;
  /// The same for the active list.
  size_t FirstSelectedEntry() const { return FirstSelectedEntry(ActiveList()); }
  /// Entry indexes of the active list's selected rows, in row order; rows that show no entry
  /// of the table are left out, and a folder row gives every entry under it.
  std::vector<size_t> SelectedEntries() const;

  /// True when the open pack may be written; otherwise tells the user why not (no pack
  /// open, or a pack that could only be opened for reading) and returns false.
  bool RequireWritablePack();

  /// Empties the six boxes of the property panel, so that it shows no entry until the user
  /// chooses one again (after an entry's body was rewritten).
  void ClearPropertyPanel();

  /// Registers the preview; null until the preview feature sets one.
  void SetPreviewSink(PreviewSink* sink) { previewSink_ = sink; }
  PreviewSink* previewSink() const { return previewSink_; }

  /// The first feature of type T, or null.
  template <class T>
  T* feature() const {
    for (const auto& f : features_)
      if (auto* t = dynamic_cast<T*>(f.get())) return t;
    return nullptr;
  }

 signals:
  /// A load has listed its entries (or listed the old table again after a failed open).
  void PackListed();
  /// Entry `index` changed in the table (body, numbers or remark); the lists were redrawn.
  void EntryChanged(size_t index);
  /// Many entries changed in the table at once (a folder renamed); the lists were redrawn.
  void EntriesChanged(const std::vector<size_t>& indexes);
  /// Entry `index` was renamed in the window; `oldName` is the GBK name it had. EntryChanged
  /// follows.
  void EntryRenamed(size_t index, const QByteArray& oldName);
  /// An entry was appended to the table (which may have moved another entry's body).
  void EntryAppended();
  /// Entries were removed from the table (their old 1-based indexes, ascending); every later
  /// entry moved down.
  void EntriesRemoved(const std::vector<size_t>& removed);

 public slots:
  /// Tells both lists that entry `index` changed, then emits EntryChanged.
  void NotifyEntryChanged(size_t index);
  /// Tells both lists that these entries changed, then emits EntriesChanged once.
  void NotifyEntriesChanged(const std::vector<size_t>& indexes);
  /// Lists an entry that was appended to the table.
  void NotifyEntryAppended();
  /// Lists the table again after entries were removed, then emits EntriesRemoved.
  void NotifyEntriesRemoved(const std::vector<size_t>& removed);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReadInstallDir();
  void ShowStatus();

  AppState& state_;
  Prompts& prompts_;
  ViewerOptions options_;
  Settings settings_;
  MainControls controls_;
  EntryListModel* mainModel_ = nullptr;
  ResultListModel* resultModel_ = nullptr;
  PreviewSink* previewSink_ = nullptr;
  std::vector<std::unique_ptr<Feature>> features_;
  QString status_;
  bool shutDown_ = false;
  NoPrompts noPrompts_;
  SessionFolder sessionFolder_;
};

}  // namespace zrkview
