/*
 * Supplies the rows of the folder tree and of the open folder's list, both read from one shared
 * `FolderIndex`. The tree packs a folder's id into each model index, so parent and child questions
 * are answered by the index alone. The list instead keeps a flat vector of items, filled by
 * `Show`, reordered by `sort`, and turned into text only when the view asks through `data`. Entry
 * rows hold numbers into the current entry table, so the list has to be cleared or shown again
 * when entries move. Names stay GBK bytes until they are displayed.
 */
#include "browse/FolderModels.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>
#include <algorithm>

#include "app/AppState.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"

namespace zrkview {
namespace {

QString Display(std::string_view gbk) {
  return QString::fromStdString(zrk::GbkNameForDisplay(gbk));
}

// A filtered list longer than this keeps the table order: sorting a million names would hold
// the window for a second.
constexpr size_t MAX_SORTED_HITS = 200000;

}  // namespace

const QIcon& StyleIcons::Of(bool folder) const {
  // The style reads an icon's pictures from their files each time it is asked for one, and a
  // tree sizes its columns from up to a thousand rows whenever its layout changes: asked once
  // a row, that was most of a second for an expanded tree.
  const QStyle* style = QApplication::style();
  // `style_` starts null, so the first call fetches both icons; after that only a different style
  // object does.
  if (style != style_) {
    style_ = style;
    folder_ = style->standardIcon(QStyle::SP_DirIcon);
    file_ = style->standardIcon(QStyle::SP_FileIcon);
  }
  return folder ? folder_ : file_;
}

// Steps of 1024 with one decimal: 1572864 bytes read as 1.5 MB in an English locale.
QString SizeText(int64_t bytes) {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// The reset makes a view forget its expanded and current rows, so a caller that wants them back
// notes them before and restores them after.
void FolderTreeModel::SetIndex(std::shared_ptr<const zrk::FolderIndex> index,
                               const QString& rootName) {
  beginResetModel();
  index_ = std::move(index);
  rootName_ = rootName;
  // The reverse of `Children`, so that `IndexOf` need not search a parent's list: if the children
  // of a folder are 4 and 2, `rowInParent_[4]` is 0 and `rowInParent_[2]` is 1. The top folder is
  // nobody's child and keeps row 0.
  rowInParent_.assign(index_ ? index_->FolderCount() : 0, 0);
  if (index_)
    for (uint32_t f = 0; f < index_->FolderCount(); ++f) {
      int row = 0;
      for (const uint32_t child : index_->Children(f)) rowInParent_[child] = row++;
    }
  endResetModel();
}

void FolderTreeModel::Recounted() { emit dataChanged(index(0, 1), index(0, 2)); }

QModelIndex FolderTreeModel::IndexOf(uint32_t folder) const {
  // Both bounds count: `rowInParent_` was sized in `SetIndex`, while the index may have changed in
  // place since. The top folder's parent is NONE, which is no folder's id, so `parent` gets the
  // invalid index Qt expects for a top row.
  if (!index_ || folder >= index_->FolderCount() || folder >= rowInParent_.size()) return {};
  return createIndex(rowInParent_[folder], 0, quintptr(folder));
}

uint32_t FolderTreeModel::FolderAt(const QModelIndex& index) const {
  // An id the index no longer has (it changed in place, and the model is about to be told)
  // stands for no folder.
  if (!index.isValid() || !index_ || index.internalId() >= index_->FolderCount())
    return zrk::FolderIndex::NONE;
  return uint32_t(index.internalId());
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!index_ || row < 0 || column < 0 || column >= 3) return {};
  // An invalid parent means the level above everything, which holds the single row of the top
  // folder.
  if (!parent.isValid())
    return row == 0 ? createIndex(0, column, quintptr(zrk::FolderIndex::ROOT)) : QModelIndex();
  const uint32_t folder = FolderAt(parent);
  if (folder == zrk::FolderIndex::NONE) return {};
  const auto children = index_->Children(folder);
  if (size_t(row) >= children.size()) return {};
  return createIndex(row, column, quintptr(children[size_t(row)]));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  const uint32_t folder = FolderAt(child);
  if (folder == zrk::FolderIndex::NONE) return {};
  return IndexOf(index_->Parent(folder));
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!index_) return 0;
  if (!parent.isValid()) return 1;
  // By Qt's convention only column 0 has children; the count and size cells have none.
  if (parent.column() != 0) return 0;
  const uint32_t folder = FolderAt(parent);
  return folder == zrk::FolderIndex::NONE ? 0 : int(index_->Children(folder).size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 3; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  const uint32_t f = FolderAt(index);
  if (f == zrk::FolderIndex::NONE) return {};
  if (role == Qt::DecorationRole && index.column() == 0) return icons_.Of(true);
  if (role == Qt::ToolTipRole)
    return QCoreApplication::translate("zrkview", "%1 个文件，%2")
        .arg(index_->TotalEntries(f))
        .arg(SizeText(index_->TotalSize(f)));
  if (role == Qt::TextAlignmentRole && index.column() > 0)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      // The top folder shows the name given to `SetIndex`, which is already a QString and needs no
      // conversion.
      return f == zrk::FolderIndex::ROOT ? rootName_ : Display(index_->Name(f));
    case 1:
      return QLocale().toString(qulonglong(index_->TotalEntries(f)));
    case 2:
      return SizeText(index_->TotalSize(f));
  }
  return {};
}

QVariant FolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The base class would number the rows of a vertical header; here they stay blank.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return FOLDER_COLUMN_NAME.text();
    case 1:
      return FOLDER_COLUMN_FILES.text();
    case 2:
      return FOLDER_COLUMN_SIZE.text();
  }
  return {};
}

FolderContentsModel::FolderContentsModel(AppState& state, QObject* parent)
    : EntryDragModel(parent), state_(state) {}

// The sort key, direction and ranks survive, so the next `Show` sorts as before. The open folder
// does not: whoever wants to reopen it reads `Folder()` first.
void FolderContentsModel::Clear() {
  beginResetModel();
  index_.reset();
  items_.clear();
  folder_ = zrk::FolderIndex::ROOT;
  filtered_ = false;
  endResetModel();
}

void FolderContentsModel::Show(std::shared_ptr<const zrk::FolderIndex> index, uint32_t folder,
                               std::shared_ptr<const std::vector<uint32_t>> filterHits) {
  beginResetModel();
  index_ = std::move(index);
  folder_ = folder;
  // A null pointer means no filter; an empty vector is a filter that nothing passes, and lists
  // nothing.
  filtered_ = filterHits != nullptr;
  items_.clear();
  if (index_ && !filtered_) {
    items_ = index_->Contents(state_.entries(), folder_, key_, descending_, ranks_.get());
  } else if (index_) {
    // Every entry lies below the top folder, so the test of each hit's folder is skipped there.
    // Entries appended to the table may be among the hits before the index has taken them in; the
    // bound on `EntryCount` drops those before `FolderOf` is asked about them.
    const bool all = folder_ == zrk::FolderIndex::ROOT;
    items_.reserve(filterHits->size());
    for (const uint32_t e : *filterHits)
      if (e <= index_->EntryCount() && (all || index_->IsUnder(index_->FolderOf(e), folder_)))
        items_.push_back({false, e});
    if (items_.size() <= MAX_SORTED_HITS)
      index_->SortEntries(state_.entries(), items_, key_, descending_, ranks_.get());
  }
  endResetModel();
}

void FolderContentsModel::sort(int column, Qt::SortOrder order) {
  using K = zrk::FolderIndex::SortKey;
  // In the order of the `Column` enum, which indexes it; a new column needs its key at the same
  // place.
  static const K KEYS[] = {K::Name, K::Size, K::Packed, K::Type, K::Remark};
  if (column < 0 || column >= COLUMNS) return;
  // Stored before the early return, so that a choice made on an empty or very long list still
  // holds for the next `Show`.
  key_ = KEYS[column];
  descending_ = order == Qt::DescendingOrder;
  if (!index_ || (filtered_ && items_.size() > MAX_SORTED_HITS)) return;
  // Rows keep their items: the selection follows them to their new places.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes know rows, not items. The item behind each is noted before the sort and
  // looked up after it: an index on row 5, whose item moves to row 2, becomes row 2 in the same
  // column. A row outside the list still takes a place in `before`, which must match `persistent`
  // position by position.
  const QModelIndexList persistent = persistentIndexList();
  std::vector<zrk::FolderIndex::Item> before;
  before.reserve(size_t(persistent.size()));
  for (const QModelIndex& i : persistent)
    before.push_back(size_t(i.row()) < items_.size() ? items_[size_t(i.row())]
                                                     : zrk::FolderIndex::Item{});
  index_->SortEntries(state_.entries(), items_, key_, descending_, ranks_.get());
  const std::vector<int> rows = RowsOf(before);
  QModelIndexList after;
  after.reserve(persistent.size());
  for (qsizetype k = 0; k < persistent.size(); ++k) {
    const int row = rows[size_t(k)];
    after.push_back(row < 0 ? QModelIndex() : createIndex(row, persistent[k].column()));
  }
  // Has to come between the two layout signals, for views read their selection again on the
  // second.
  changePersistentIndexList(persistent, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

const zrk::FolderIndex::Item* FolderContentsModel::ItemAt(int row) const {
  return row >= 0 && size_t(row) < items_.size() ? &items_[size_t(row)] : nullptr;
}

// Walks the list from the top; for several items `RowsOf` does it in one pass.
int FolderContentsModel::RowOf(const zrk::FolderIndex::Item& item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

std::vector<int> FolderContentsModel::RowsOf(
    const std::vector<zrk::FolderIndex::Item>& items) const {
  std::vector<int> rows(items.size(), -1);
  if (items.empty()) return rows;
  // One pass over the list, each row looked up among the items asked for, sorted once: no
  // table as large as the list (a keystroke's 100,000 hits and the one row that was current).
  auto key = [](const zrk::FolderIndex::Item& i) { return uint64_t(i.folder) << 32 | i.id; };
  // The key puts the folder flag above the 32-bit id, so folder 3 (4294967299) and entry 3 (3)
  // never meet. Each key carries its position in `items`. Asked for entry 7, folder 3, entry 7,
  // the sorted list is (7,0), (7,2), (4294967299,1); a row holding entry 7 finds the first pair,
  // and the inner loop fills `rows[0]` and `rows[2]`.
  std::vector<std::pair<uint64_t, size_t>> wanted(items.size());
  for (size_t k = 0; k < items.size(); ++k) wanted[k] = {key(items[k]), k};
  std::sort(wanted.begin(), wanted.end());
  for (size_t r = 0; r < items_.size(); ++r) {
    const uint64_t k = key(items_[r]);
    auto it = std::lower_bound(wanted.begin(), wanted.end(), std::pair<uint64_t, size_t>{k, 0});
    for (; it != wanted.end() && it->first == k; ++it) rows[it->second] = int(r);
  }
  return rows;
}

// 0 stands for no entry: a folder, a row outside the list, or an entry the table no longer has.
size_t FolderContentsModel::EntryOfRow(int row) const {
  const auto* item = ItemAt(row);
  if (!item || item->folder) return 0;
  return state_.entries().Contains(item->id) ? item->id : 0;
}

void FolderContentsModel::AppendEntriesOfRow(int row, std::vector<size_t>& out) const {
  const auto* item = ItemAt(row);
  if (!item) return;
  if (!item->folder) {
    if (state_.entries().Contains(item->id)) out.push_back(item->id);
    return;
  }
  // A folder row stands for every entry below it. `index_` needs no test, since rows exist only
  // while it is set. `out` is added to, not cleared, so a caller can gather several rows.
  for (const size_t e : index_->EntriesUnder(item->id))
    if (state_.entries().Contains(e)) out.push_back(e);
}

int FolderContentsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(items_.size());
}

int FolderContentsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMNS;
}

QString FolderContentsModel::NameOf(const zrk::FolderIndex::Item& item) const {
  if (item.folder) return Display(index_->Name(item.id));
  const zrk::EntryTable& table = state_.entries();
  if (!filtered_ || index_->FolderOf(item.id) == folder_)
    return Display(index_->LeafName(table, item.id));
  // A hit below the open folder is named by its path from there.
  std::string path = index_->Path(index_->FolderOf(item.id));
  // Counted in GBK bytes, before conversion, plus one for the separator. With `a\b` open, `skip`
  // is 4, and a hit `x.txt` in `a\b\c` becomes `c\x.txt`. The top folder's path is empty and has
  // no separator to skip. `substr` throws on a start past the end, hence the `min`.
  const size_t skip = folder_ == zrk::FolderIndex::ROOT ? 0 : index_->Path(folder_).size() + 1;
  path = path.substr(std::min(skip, path.size()));
  path += '\\';
  path.append(index_->LeafName(table, item.id));
  return Display(path);
}

QVariant FolderContentsModel::data(const QModelIndex& index, int role) const {
  const auto* item = ItemAt(index.row());
  if (!item || !index_) return {};
  // The table may have lost an entry while its row is still listed; such a row shows blank.
  if (!item->folder && !state_.entries().Contains(item->id)) return {};
  if (role == Qt::DecorationRole && index.column() == NAME) return icons_.Of(item->folder);
  if (role == Qt::TextAlignmentRole && (index.column() == SIZE || index.column() == PACKED))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const zrk::EntryTable& table = state_.entries();
  const bool tip = role == Qt::ToolTipRole;
  switch (index.column()) {
    case NAME:
      // The tip gives an entry's full name from the table, where the cell shows only the leaf or
      // the path from the open folder.
      if (tip && !item->folder) return Display(table.Name(item->id));
      if (tip)
        return QCoreApplication::translate("zrkview", "%1 个文件，%2")
            .arg(index_->TotalEntries(item->id))
            .arg(SizeText(index_->TotalSize(item->id)));
      return NameOf(*item);
    case SIZE:
    case PACKED: {
      // A folder shows the sums of what lies below it, an entry its own sizes. The tip gives the
      // exact byte count that the cell rounds.
      const int64_t bytes = item->folder ? (index.column() == SIZE ? index_->TotalSize(item->id)
                                                                   : index_->TotalStored(item->id))
                                         : (index.column() == SIZE ? table.At(item->id).unpackedSize
                                                                   : table.At(item->id).storedSize);
      return tip ? QLocale().toString(qlonglong(bytes)) : SizeText(bytes);
    }
    case TYPE: {
      if (item->folder) return FOLDER_TYPE.text();
      const std::string_view leaf = index_->LeafName(table, item->id);
      const std::string_view ext = zrk::EntryExtension(leaf);
      // An extension as long as the whole leaf name leaves no name in front of it, so the type
      // stays blank.
      return ext.size() == leaf.size() ? QString() : Display(ext).toUpper();
    }
    case REMARK:
      return item->folder ? QVariant() : QVariant(Display(table.Remark(item->id)));
  }
  return {};
}

QVariant FolderContentsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case NAME:
      return FOLDER_COLUMN_NAME.text();
    case SIZE:
      return FOLDER_COLUMN_SIZE.text();
    case PACKED:
      return FOLDER_COLUMN_PACKED.text();
    case TYPE:
      return FOLDER_COLUMN_TYPE.text();
    case REMARK:
      return FOLDER_COLUMN_REMARK.text();
  }
  return {};
}

}  // namespace zrkview
