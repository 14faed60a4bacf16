/*
 * Feeds the window's two entry lists with names and remarks, which are looked up in the state's
 * table each time a view asks rather than copied. Entry numbers start at 1, so 0 serves as "no
 * entry" throughout. The main list needs just a row count while unfiltered, and the ascending
 * numbers in shown_ while filtered. The result list keeps its own entry numbers, so removals from
 * the table must be passed on to it. Dragging is shared: the chosen rows become entries, and the
 * hook turns those into the drag's data.
 */
#include "browse/EntryListModel.h"

#include <QMimeData>
#include <algorithm>
#include <set>

#include "app/AppState.h"
#include "core/names/Gbk.h"

namespace zrkview {
namespace {

QString Display(std::string_view gbk) {
  return QString::fromStdString(zrk::GbkNameForDisplay(gbk));
}

QVariant Header(int section, Qt::Orientation orientation, int role) {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return COLUMN_NAME.text();
    case 1:
      return COLUMN_REMARK.text();
    case 2:
      return COLUMN_ID;
  }
  return {};
}

}  // namespace

Qt::ItemFlags EntryDragModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  return index.isValid() && dragExport_ ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList EntryDragModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* EntryDragModel::mimeData(const QModelIndexList& indexes) const {
  if (!dragExport_) return nullptr;
  // A selection holds one index per cell, so a row turns up once for each of its columns. The set
  // drops the repeats and sorts: cells of rows 4 and 2 give rows 2, 4.
  std::set<int> rows;
  for (const QModelIndex& i : indexes) rows.insert(i.row());
  std::vector<size_t> entries;
  for (const int row : rows) AppendEntriesOfRow(row, entries);
  return entries.empty() ? nullptr : dragExport_(entries);
}

EntryListModel::EntryListModel(AppState& state, QObject* parent)
    : EntryDragModel(parent), state_(state) {}

// A valid parent means a cell, and cells of a flat table have no children.
int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int EntryListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const size_t entry = EntryOfRow(index.row());
  if (!entry) return {};
  if (index.column() == 0) return Display(state_.entries().Name(entry));
  if (index.column() == 1) return Display(state_.entries().Remark(entry));
  return {};
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return Header(section, orientation, role);
}

void EntryListModel::Clear() {
  beginResetModel();
  rows_ = 0;
  endResetModel();
}

void EntryListModel::ShowAll() {
  beginResetModel();
  rows_ = int(state_.entries().Size());
  filtered_ = false;
  shown_ = {};
  endResetModel();
}

// Growing an unfiltered list inserts rows, which keeps the view's selection and scroll position; a
// filtered or longer list has to be reset.
void EntryListModel::ShowFirst(int count) {
  if (filtered_ || count < rows_) {
    beginResetModel();
    rows_ = count;
    filtered_ = false;
    shown_ = {};
    endResetModel();
    return;
  }
  if (count == rows_) return;
  // The last row is inclusive: going from 1000 to 3000 rows inserts 1000 to 2999. An equal count
  // has returned above, as it would give an empty range.
  beginInsertRows({}, rows_, count - 1);
  rows_ = count;
  endInsertRows();
}

void EntryListModel::ShowOnly(std::vector<uint32_t> entries) {
  beginResetModel();
  shown_ = std::move(entries);
  filtered_ = true;
  rows_ = int(shown_.size());
  endResetModel();
}

// The binary search relies on shown_ being ascending. With {3, 7, 9}, entry 7 is in row 1, while 8
// lands on 9 and gives -1.
int EntryListModel::RowOfEntry(size_t entry) const {
  if (!filtered_) return entry >= 1 && int(entry) <= rows_ ? int(entry) - 1 : -1;
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), uint32_t(entry));
  return it != shown_.end() && *it == entry ? int(it - shown_.begin()) : -1;
}

// Catches up with the table's size instead of adding one row, so a single call covers several
// appended entries and a repeated call does nothing.
void EntryListModel::AppendRow() {
  if (filtered_) return;
  const int target = int(state_.entries().Size());
  if (target <= rows_) return;
  beginInsertRows({}, rows_, target - 1);
  rows_ = target;
  endInsertRows();
}

void EntryListModel::EntryChanged(size_t index) {
  const int row = RowOfEntry(index);
  if (row < 0) return;
  emit dataChanged(this->index(row, 0), this->index(row, 1));
}

size_t EntryListModel::EntryOfRow(int row) const {
  if (row < 0 || row >= rows_) return 0;
  const size_t entry = filtered_ ? size_t(shown_[size_t(row)]) : size_t(row) + 1;
  // The table can change before the list is told, so the number is checked against it before
  // anyone reads the entry.
  return state_.entries().Contains(entry) ? entry : 0;
}

ResultListModel::ResultListModel(AppState& state, QObject* parent)
    : EntryDragModel(parent), state_(state) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(indexes_.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  if (index.row() < 0 || size_t(index.row()) >= indexes_.size()) return {};
  const size_t entry = indexes_[size_t(index.row())];
  // Answered before the table check: a row whose entry is gone still shows its number, with name
  // and remark blank.
  if (index.column() == 2) return QString::number(entry);
  if (!state_.entries().Contains(entry)) return {};
  if (index.column() == 0) return Display(state_.entries().Name(entry));
  if (index.column() == 1) return Display(state_.entries().Remark(entry));
  return {};
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return Header(section, orientation, role);
}

void ResultListModel::Clear() {
  beginResetModel();
  indexes_.clear();
  endResetModel();
}

void ResultListModel::Append(const std::vector<size_t>& indexes) {
  // No hits would make the last inserted row precede the first, which is no valid range.
  if (indexes.empty()) return;
  beginInsertRows({}, int(indexes_.size()), int(indexes_.size() + indexes.size()) - 1);
  indexes_.insert(indexes_.end(), indexes.begin(), indexes.end());
  endInsertRows();
}

// The distance to the lower bound is how many removed entries came before this one, and so how far
// its number moves down. With 3 and 5 removed, hits 2, 5, 8 become 2, 6. The order of the hits is
// kept.
void ResultListModel::EntriesRemoved(const std::vector<size_t>& removed) {
  beginResetModel();
  std::vector<size_t> kept;
  kept.reserve(indexes_.size());
  for (const size_t entry : indexes_) {
    const auto below = std::lower_bound(removed.begin(), removed.end(), entry);
    if (below != removed.end() && *below == entry) continue;
    kept.push_back(entry - size_t(below - removed.begin()));
  }
  indexes_ = std::move(kept);
  endResetModel();
}

void ResultListModel::EntryChanged(size_t index) {
  // Nothing here keeps an entry from being listed twice, so the scan goes on after a match.
  for (size_t r = 0; r < indexes_.size(); ++r)
    if (indexes_[r] == index) emit dataChanged(this->index(int(r), 0), this->index(int(r), 1));
}

size_t ResultListModel::EntryOfRow(int row) const {
  if (row < 0 || size_t(row) >= indexes_.size()) return 0;
  const size_t entry = indexes_[size_t(row)];
  return state_.entries().Contains(entry) ? entry : 0;
}

}  // namespace zrkview
