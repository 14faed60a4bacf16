#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/UiText.h"
#include "core/names/FolderIndex.h"

class QModelIndex;

namespace zrkview {

class FolderContentsModel;
class FolderTreeModel;
class MainWindow;
class RemarkEditor;

/// The key under [配置] in Config.ini that remembers the folder view.
inline const QString KEY_FOLDER_VIEW = QStringLiteral("按文件夹浏览");

/// Browsing by folders, a second way to look at the entry table: a tree of the folders the
/// names make, the open folder's contents beside it, and the path above. The main list stays
/// as it is and comes back when the folder view is turned off. Rows chosen here reach every
/// command through the window's selection, as rows of the main list do.
class FolderView : public QObject {
  Q_OBJECT
 public:
  FolderView(MainWindow& window, RemarkEditor& remarks);
  ~FolderView() override;

  /// Turns the view on (the tree is built from the table) or off (back to the main list).
  void SetOn(bool on);
  /// True while the folder view shows.
  bool IsOn() const { return on_; }
  /// Reads whether the view was on last time, from the settings.
  void RestoreSetting();
  /// The index shown; null while the view is off.
  const zrk::FolderIndex* index() const { return index_.get(); }
  /// The same, kept alive for a caller that waits for the user in between.
  std::shared_ptr<const zrk::FolderIndex> SharedIndex() const { return index_; }
  /// The folder listed.
  uint32_t OpenFolderId() const;
  /// Lists a folder; the tree follows.
  void OpenFolder(uint32_t folder);
  /// Goes to the folder above the open one, with the folder left selected.
  void Up();
  /// Shows entry `index`: its folder opens and its row is chosen.
  void Reveal(size_t index);
  /// Narrows the contents to these entries (ascending), anywhere below the open folder; null
  /// lists the folder as it is.
  void SetFilter(std::shared_ptr<const std::vector<uint32_t>> hits);
  /// The ranks of the current table's names, made on a worker, with which the contents sort
  /// by name sooner; null drops them. Every change of the table drops them too.
  void SetNameRanks(std::shared_ptr<const zrk::NameRanks> ranks);
  /// True while the contents sort with ranks.
  bool HasNameRanks() const;
  /// The folder of the first selected row when it is a folder, or NONE.
  uint32_t SelectedFolder() const;
  /// A load replaced the table: the index of the old one goes at once, and the view is built
  /// again when the new table is listed, with the same folder open where it still exists.
  void TableReplaced();
  /// Takes in at once a change of the table that is waiting for the window to be idle. A
  /// command that acts on a chosen folder calls it first: an index behind the table would
  /// count an entry renamed away as still below the folder.
  void CatchUp();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TableChanged();
  void EntriesRemoved(const std::vector<size_t>& removed);
  void Rebuild(const std::vector<size_t>* removed = nullptr);
  void Activated(const QModelIndex& index, int column);
  void PathEntered();
  void ShowPath();
  void SelectRows(const std::vector<int>& rows, int current);

  MainWindow& window_;
  RemarkEditor& remarks_;
  FolderTreeModel* treeModel_ = nullptr;
  FolderContentsModel* contents_ = nullptr;
  std::shared_ptr<const zrk::FolderIndex> index_;
  std::shared_ptr<const std::vector<uint32_t>> filter_;
  std::string reopenPath_;  // the folder open when a load replaced the table
  bool on_ = false;
  bool stale_ = false;  // the table changed since the index was built; a rebuild is queued
};

}  // namespace zrkview
