#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <vector>

#include "app/UiText.h"
#include "browse/EntryListModel.h"
#include "core/names/FolderIndex.h"

class QStyle;

namespace zrkview {

class AppState;

/// Column titles of the folder view.
inline constexpr UiText FOLDER_COLUMN_NAME = QT_TRANSLATE_NOOP("zrkview", "名称");
inline constexpr UiText FOLDER_COLUMN_SIZE = QT_TRANSLATE_NOOP("zrkview", "大小");
inline constexpr UiText FOLDER_COLUMN_PACKED = QT_TRANSLATE_NOOP("zrkview", "压缩后");
inline constexpr UiText FOLDER_COLUMN_TYPE = QT_TRANSLATE_NOOP("zrkview", "类型");
inline constexpr UiText FOLDER_COLUMN_REMARK = QT_TRANSLATE_NOOP("zrkview", "备注");
inline constexpr UiText FOLDER_COLUMN_FILES = QT_TRANSLATE_NOOP("zrkview", "文件数");
inline constexpr UiText FOLDER_TYPE = QT_TRANSLATE_NOOP("zrkview", "文件夹");

/// A byte count as people read it (31.8 MB).
QString SizeText(int64_t bytes);

/// The application style's folder and file icons, asked of the style once (again only when
/// the style changes).
class StyleIcons {
 public:
  const QIcon& Of(bool folder) const;

 private:
  mutable const QStyle* style_ = nullptr;
  mutable QIcon folder_, file_;
};

/// The folder tree: one top row for the pack, below it each folder's subfolders in natural
/// order, with the number of entries and their unpacked size beside each.
class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit FolderTreeModel(QObject* parent = nullptr);

  /// Shows the folders of `index` (null: nothing); `rootName` names the top row.
  void SetIndex(std::shared_ptr<const zrk::FolderIndex> index, const QString& rootName);
  /// The index shown; null when none.
  const zrk::FolderIndex* Index() const { return index_.get(); }
  /// The index shown changed in place but kept its folders: only counts and sizes are new.
  /// The rows stay as they are, expanded or not; the change is told once, by the top row (a
  /// view that sizes its columns to their contents measures them again at every such word),
  /// and a view draws the other rows anew with their new numbers.
  void Recounted();
  /// The model index of a folder.
  QModelIndex IndexOf(uint32_t folder) const;
  /// The folder of a model index; NONE for an invalid one.
  uint32_t FolderAt(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::shared_ptr<const zrk::FolderIndex> index_;
  std::vector<int> rowInParent_;  // by folder id
  QString rootName_;
  StyleIcons icons_;
};

/// The open folder's contents: its subfolders, then its entries, sortable by every column.
/// With a filter it lists instead the passing entries anywhere below the folder, each named
/// by its path from there.
class FolderContentsModel : public EntryDragModel {
  Q_OBJECT
 public:
  enum Column { NAME, SIZE, PACKED, TYPE, REMARK, COLUMNS };

  FolderContentsModel(AppState& state, QObject* parent = nullptr);

  /// Lists `folder` of `index`; `filterHits` (ascending entries), when given, narrows it.
  void Show(std::shared_ptr<const zrk::FolderIndex> index, uint32_t folder,
            std::shared_ptr<const std::vector<uint32_t>> filterHits);
  /// Empties the list.
  void Clear();
  /// The ranks of the table's names, which sort by name sooner; null until they are made.
  /// They stay until replaced, the list's own contents aside.
  void SetNameRanks(std::shared_ptr<const zrk::NameRanks> ranks) { ranks_ = std::move(ranks); }
  /// The same, as set.
  const zrk::NameRanks* NameRanks() const { return ranks_.get(); }
  /// The folder listed.
  uint32_t Folder() const { return folder_; }
  /// The index listed from; null while the list is empty.
  const zrk::FolderIndex* Index() const { return index_.get(); }
  /// The item of a row; nothing outside the list.
  const zrk::FolderIndex::Item* ItemAt(int row) const;
  /// The row of an item, or -1.
  int RowOf(const zrk::FolderIndex::Item& item) const;
  /// The rows of many items (-1 for one not listed), found in one pass over the list.
  std::vector<int> RowsOf(const std::vector<zrk::FolderIndex::Item>& items) const;

  size_t EntryOfRow(int row) const override;
  void AppendEntriesOfRow(int row, std::vector<size_t>& out) const override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  QString NameOf(const zrk::FolderIndex::Item& item) const;
  void Sort();

  AppState& state_;
  std::shared_ptr<const zrk::FolderIndex> index_;
  std::shared_ptr<const zrk::NameRanks> ranks_;
  uint32_t folder_ = zrk::FolderIndex::ROOT;
  bool filtered_ = false;
  std::vector<zrk::FolderIndex::Item> items_;
  zrk::FolderIndex::SortKey key_ = zrk::FolderIndex::SortKey::Name;
  bool descending_ = false;
  StyleIcons icons_;
};

}  // namespace zrkview
