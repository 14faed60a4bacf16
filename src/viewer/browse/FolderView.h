#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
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
  /// The index shown; null while the view is off, and while a large table's is being built.
  const zrk::FolderIndex* index() const { return index_.get(); }
  /// The same, kept alive for a caller that waits for the user in between.
  std::shared_ptr<const zrk::FolderIndex> SharedIndex() const { return index_; }
  /// The folder listed.
  uint32_t OpenFolderId() const;
  /// Lists a folder; the tree follows. Its first row becomes the current and chosen one, so
  /// that the panel shows it and every key acts on it.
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
  /// The folders of every selected folder row, in row order; none while the view is off.
  std::vector<uint32_t> SelectedFolders() const;
  /// A load replaced the table: the index of the old one goes at once, and the view is built
  /// again when the new table is listed, with the same folder open where it still exists.
  void TableReplaced();
  /// Takes in at once a change of the table that is waiting for the window to be idle, and
  /// ends a build of the index still under way. A command that acts on a chosen folder calls
  /// it first: an index behind the table would count an entry renamed away as still below the
  /// folder.
  void CatchUp();
  /// Notes the chosen entries by name before the pack is loaded again (F5): the new table's
  /// entries of the same names are chosen once it is listed. Folders, the open one and the
  /// tree's expanded ones, are kept by path across any load.
  void RememberChoice();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What a row stands for across a rebuild of the index: a folder by its path (folder ids
  // change with every build), an entry by its index in the table as it is now.
  struct RowKey {
    bool folder;
    size_t entry;      // entries: the index, 0 for one that is gone
    std::string path;  // folders: the path (GBK)
    bool operator==(const RowKey&) const = default;
  };
  struct RowKeyHash {
    size_t operator()(const RowKey& k) const;
  };
  // An entry as a load may find it again: its index and its name (GBK).
  struct Named {
    size_t index;
    std::string name;
  };
  // Where the user was: the open folder, the tree's expanded folders, the chosen rows.
  struct Choice {
    std::string openPath;
    std::vector<std::string> expanded;  // parents before their children
    std::unordered_set<RowKey, RowKeyHash> rows;
    std::optional<RowKey> current;
    std::vector<Named> named;  // entries chosen before a load, kept by name
    std::optional<Named> namedCurrent;
  };

  // Entries whose names or numbers changed (none: entries were appended).
  void TableChanged(const std::vector<size_t>& changed);
  void TakeInChanges();
  void EntriesRemoved(const std::vector<size_t>& removed);
  // A new index of the whole table, built a slice per turn of the event loop; the view shows
  // nothing meanwhile and then comes back where the user was (or at its top, the first time).
  void StartBuild();
  void RestartBuild();
  void QueueBuildSlice();
  void BuildSlice();
  void FinishBuild();
  // The index, to be changed in place: the contents let go of it first.
  zrk::FolderIndex& IndexToChange();
  void ShowIndex();
  // Shows the index changed in place; `sameFolders` when its folders stayed as they were.
  void ShowChanged(bool sameFolders);
  // The choice of the present index; entries by their index after `removed` went.
  Choice TakeChoice(const std::vector<size_t>* removed) const;
  void RestoreChoice(const Choice& choice, bool afterRemoval);
  // The rows of entries that a load left with the same names: of the same index where there
  // is one, else the only row of that name; -1 for none.
  std::vector<int> RowsNamed(const std::vector<Named>& wanted) const;
  void ShowOpenFolderInTree();
  void Activated(const QModelIndex& index, int column);
  void PathEntered();
  void ShowPath();
  void SelectRows(const std::vector<int>& rows, int current);
  // The window wider while the view shows, for the preview beside its list; back as it was.
  void MakeRoom(bool on);

  MainWindow& window_;
  RemarkEditor& remarks_;
  FolderTreeModel* treeModel_ = nullptr;
  FolderContentsModel* contents_ = nullptr;
  std::shared_ptr<zrk::FolderIndex> index_;
  std::shared_ptr<const std::vector<uint32_t>> filter_;
  std::unique_ptr<zrk::FolderIndexBuilder> building_;  // a build under way, reading names
  std::shared_ptr<zrk::FolderIndex> built_;            // then laid out, shown in the next turn
  bool buildQueued_ = false;
  std::optional<Choice> afterBuild_;         // where the user was, restored once it is built
  std::optional<Choice> reopen_;             // where the user was when a load replaced the table
  std::optional<std::vector<Named>> named_;  // entries noted before a load (F5), by name
  std::optional<Named> namedCurrent_;
  bool on_ = false;
  bool stale_ = false;           // the table changed since the index was laid out; queued
  std::vector<size_t> changed_;  // while stale: the entries that changed
  bool syncingTree_ = false;     // the tree is being set to the open folder
  QSize sizeBefore_, grownTo_;   // the window's size before the view widened it, and after
};

}  // namespace zrkview
