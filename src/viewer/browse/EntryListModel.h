#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "app/UiText.h"

namespace zrkview {

class AppState;

/// Column titles of both entry lists.
inline constexpr UiText COLUMN_NAME = QT_TRANSLATE_NOOP("zrkview", "文件名");
inline constexpr UiText COLUMN_REMARK = QT_TRANSLATE_NOOP("zrkview", "     备注");
inline const QString COLUMN_ID = QStringLiteral("ID");

/// What both entry lists share: their rows can be dragged out of the window, as the files
/// that a hook makes of the rows' entries.
class EntryDragModel : public QAbstractTableModel {
 public:
  /// Makes the data a drag of these entries (in row order) carries; null refuses the drag.
  using DragExport = std::function<QMimeData*(const std::vector<size_t>& entries)>;

  using QAbstractTableModel::QAbstractTableModel;
  /// Rows can be dragged once a hook is set.
  void SetDragExport(DragExport hook) { dragExport_ = std::move(hook); }
  /// Entry index of a row; 0 when the row shows no entry of the table.
  virtual size_t EntryOfRow(int row) const = 0;
  /// Appends the entries a row stands for: its entry, or every entry under a folder row.
  virtual void AppendEntriesOfRow(int row, std::vector<size_t>& out) const {
    if (const size_t entry = EntryOfRow(row)) out.push_back(entry);
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 private:
  DragExport dragExport_;
};

/// The main entry list: row r shows entry r + 1 of the state's table, straight from the
/// table, so that a million rows cost nothing to list.
class EntryListModel : public EntryDragModel {
  Q_OBJECT
 public:
  explicit EntryListModel(AppState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  /// Empties the list (the table is left alone).
  void Clear();
  /// Lists every entry of the table, without a filter.
  void ShowAll();
  /// Lists the first `count` entries of the table, without a filter: the rows already listed
  /// stay, the others are appended (listing a large table in slices).
  void ShowFirst(int count);
  /// Lists only these entries (ascending): the rows that pass a filter.
  void ShowOnly(std::vector<uint32_t> entries);
  /// True while a filter narrows the list.
  bool Filtered() const { return filtered_; }
  /// Adds a row for an entry appended to the table (a filtered list waits for its filter).
  void AppendRow();
  /// Redraws the row of entry `index`, after its remark or numbers changed.
  void EntryChanged(size_t index);
  /// Entry index of a row; 0 when the row lies outside.
  size_t EntryOfRow(int row) const override;
  /// The row that shows entry `index`, or -1.
  int RowOfEntry(size_t index) const;

 private:
  AppState& state_;
  int rows_ = 0;
  bool filtered_ = false;
  std::vector<uint32_t> shown_;  // while filtered: the entry of each row
};

/// The search-result list: one row per hit, carrying its entry index in the "ID" column.
class ResultListModel : public EntryDragModel {
  Q_OBJECT
 public:
  explicit ResultListModel(AppState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  /// Deletes every row.
  void Clear();
  /// Appends rows for these entry indexes.
  void Append(const std::vector<size_t>& indexes);
  /// Redraws the rows that show entry `index`.
  void EntryChanged(size_t index);
  /// Drops the rows of removed entries (old indexes, ascending, no repeats) and points the
  /// others at their entries' new indexes.
  void EntriesRemoved(const std::vector<size_t>& removed);
  /// Entry index of a row, as its "ID" column holds it; 0 when the row lies outside the list
  /// or its index outside the current table (a row left from an earlier pack).
  size_t EntryOfRow(int row) const override;

 private:
  AppState& state_;
  std::vector<size_t> indexes_;
};

}  // namespace zrkview
