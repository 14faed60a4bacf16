#include "browse/FolderView.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Texts.h"
#include "browse/FolderModels.h"
#include "browse/PackLoader.h"
#include "browse/RemarkEditor.h"
#include "browse/Selection.h"
#include "core/names/Gbk.h"

namespace zrkview {
namespace {

using zrk::FolderIndex;

// What a row stands for across a rebuild of the index: a folder by its path (folder ids
// change with every build), an entry by its index in the table as it is now. Entries are not
// kept by name: two entries may share one, and a delete that followed would take both.
struct RowKey {
  bool folder;
  size_t entry;      // entries: the index, 0 for one that is gone
  std::string path;  // folders: the path (GBK)
  bool operator==(const RowKey&) const = default;
};
struct RowKeyHash {
  size_t operator()(const RowKey& k) const {
    return k.folder ? std::hash<std::string>()(k.path) ^ 1 : std::hash<size_t>()(k.entry);
  }
};

// Entry `old` of the table before `removed` (ascending) went: its index now, or 0 when it
// was one of them.
size_t IndexAfterRemoval(size_t old, const std::vector<size_t>& removed) {
  const auto below = std::lower_bound(removed.begin(), removed.end(), old);
  if (below != removed.end() && *below == old) return 0;
  return old - size_t(below - removed.begin());
}

}  // namespace

FolderView::FolderView(MainWindow& window, RemarkEditor& remarks)
    : QObject(&window), window_(window), remarks_(remarks) {
  MainControls& c = window.controls();
  treeModel_ = new FolderTreeModel(this);
  contents_ = new FolderContentsModel(window.state(), this);
  c.folderTree->setModel(treeModel_);
  c.folderTree->header()->setStretchLastSection(false);
  c.folderTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  c.folderTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  c.folderTree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  c.folderList->setModel(contents_);
  c.folderList->setColumnWidth(FolderContentsModel::NAME, 200);
  c.folderList->setColumnWidth(FolderContentsModel::SIZE, 70);
  c.folderList->setColumnWidth(FolderContentsModel::PACKED, 70);
  c.folderList->setColumnWidth(FolderContentsModel::TYPE, 50);
  c.folderList->horizontalHeader()->setStretchLastSection(true);
  c.folderList->horizontalHeader()->setSortIndicator(FolderContentsModel::NAME, Qt::AscendingOrder);

  connect(c.folderViewAction, &QAction::toggled, this, [this](bool on) {
    SetOn(on);
    window_.settings().Write(SECTION_OPTIONS, KEY_FOLDER_VIEW,
                             on ? QStringLiteral("1") : QStringLiteral("0"));
  });
  connect(c.folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const uint32_t f = treeModel_->FolderAt(current);
            if (f != FolderIndex::NONE && f != contents_->Folder()) OpenFolder(f);
          });
  connect(c.pathBar, &QLineEdit::returnPressed, this, &FolderView::PathEntered);
  c.folderList->installEventFilter(this);
  c.folderList->viewport()->installEventFilter(this);

  // The tree follows every change of the table; while the view is off it is built again only
  // when it is turned on. A change that keeps every entry where it was is taken in once the
  // window is idle again, so that a drop of many files builds the index once; a removal moves
  // entries, and the old index would name the wrong ones, so it is taken in at once.
  connect(&window, &MainWindow::PackListed, this, [this] {
    contents_->SetNameRanks(nullptr);
    if (on_) Rebuild();
  });
  connect(&window, &MainWindow::EntryChanged, this, &FolderView::TableChanged);
  connect(&window, &MainWindow::EntriesChanged, this, &FolderView::TableChanged);
  connect(&window, &MainWindow::EntryAppended, this, &FolderView::TableChanged);
  connect(&window, &MainWindow::EntriesRemoved, this, &FolderView::EntriesRemoved);
}

FolderView::~FolderView() = default;

void FolderView::RestoreSetting() {
  const bool on = window_.settings().Read(SECTION_OPTIONS, KEY_FOLDER_VIEW) == QLatin1String("1");
  QSignalBlocker quiet(window_.controls().folderViewAction);
  window_.controls().folderViewAction->setChecked(on);
  SetOn(on);
}

void FolderView::SetOn(bool on) {
  MainControls& c = window_.controls();
  if (on == on_) return;
  on_ = on;
  if (on) {
    Rebuild();
    c.folderView->show();
    c.mainList->hide();
    c.folderList->setFocus();
  } else {
    // The index goes with the view: a million entries' folders are not kept for nothing.
    c.folderView->hide();
    c.mainList->show();
    contents_->Clear();
    treeModel_->SetIndex(nullptr, {});
    index_.reset();
    stale_ = false;
  }
}

void FolderView::TableReplaced() {
  // The old index names entries of the old table: a click, a sort or a filter result would
  // look them up in the new one.
  reopenPath_ = index_ ? index_->Path(contents_->Folder()) : std::string();
  contents_->Clear();
  treeModel_->SetIndex(nullptr, {});
  index_.reset();
  filter_.reset();
  contents_->SetNameRanks(nullptr);
  stale_ = false;
}

void FolderView::SetNameRanks(std::shared_ptr<const zrk::NameRanks> ranks) {
  contents_->SetNameRanks(std::move(ranks));
}

bool FolderView::HasNameRanks() const { return contents_->NameRanks() != nullptr; }

void FolderView::TableChanged() {
  // The ranks describe the old names; until new ones come, names sort by their keys.
  contents_->SetNameRanks(nullptr);
  // Without an index (the view off, or a load under way) the next build takes the table in.
  if (!on_ || !index_ || stale_) return;
  stale_ = true;
  QTimer::singleShot(0, this, &FolderView::CatchUp);
}

void FolderView::CatchUp() {
  if (on_ && stale_) Rebuild();
}

void FolderView::EntriesRemoved(const std::vector<size_t>& removed) {
  contents_->SetNameRanks(nullptr);
  // The filter's hits move down with the entries, until the filter box has searched again.
  if (filter_) {
    auto hits = std::make_shared<std::vector<uint32_t>>();
    hits->reserve(filter_->size());
    for (const uint32_t e : *filter_)
      if (const size_t now = IndexAfterRemoval(e, removed)) hits->push_back(uint32_t(now));
    filter_ = std::move(hits);
  }
  if (on_) Rebuild(&removed);
}

void FolderView::Rebuild(const std::vector<size_t>* removed) {
  MainControls& c = window_.controls();
  const zrk::EntryTable& table = window_.state().entries();
  // Where the user was, by name: the open folder and the chosen rows.
  std::string openPath = std::move(reopenPath_);
  reopenPath_.clear();
  std::unordered_set<RowKey, RowKeyHash> chosen;
  std::optional<RowKey> currentKey;
  if (index_) {
    openPath = index_->Path(contents_->Folder());
    auto keyOf = [&](int row) -> std::optional<RowKey> {
      const auto* item = contents_->ItemAt(row);
      if (!item) return std::nullopt;
      if (item->folder) return RowKey{true, 0, index_->Path(item->id)};
      // The rows name entries of the table as it was before a removal.
      const size_t entry = removed ? IndexAfterRemoval(item->id, *removed) : item->id;
      if (!entry || !table.Contains(entry)) return std::nullopt;
      return RowKey{false, entry, {}};
    };
    for (const QModelIndex& i : c.folderList->selectionModel()->selectedRows())
      if (auto key = keyOf(i.row())) chosen.insert(std::move(*key));
    currentKey = keyOf(c.folderList->currentIndex().row());
  }

  index_ = std::make_shared<const FolderIndex>(FolderIndex::Build(table));
  stale_ = false;
  const zrk::Pack* pack = window_.state().pack();
  treeModel_->SetIndex(index_, pack ? QFileInfo(QFile::decodeName(pack->Path().c_str())).fileName()
                                    : QStringLiteral("\\"));
  uint32_t folder = index_->FindPath(openPath);
  // A folder that is gone leaves its nearest remaining parent open.
  while (folder == FolderIndex::NONE && !openPath.empty()) {
    const size_t cut = openPath.rfind('\\');
    openPath.resize(cut == std::string::npos ? 0 : cut);
    folder = index_->FindPath(openPath);
  }
  OpenFolder(folder == FolderIndex::NONE ? FolderIndex::ROOT : folder);

  std::vector<int> rows;
  int current = -1;
  for (int r = 0; r < contents_->rowCount(); ++r) {
    const auto* item = contents_->ItemAt(r);
    const RowKey key =
        item->folder ? RowKey{true, 0, index_->Path(item->id)} : RowKey{false, item->id, {}};
    if (chosen.count(key)) rows.push_back(r);
    if (currentKey && key == *currentKey) current = r;
  }
  SelectRows(rows, current);
}

uint32_t FolderView::OpenFolderId() const { return contents_->Folder(); }

void FolderView::OpenFolder(uint32_t folder) {
  if (!index_ || folder >= index_->FolderCount()) return;
  MainControls& c = window_.controls();
  contents_->Show(index_, folder, filter_);
  ShowPath();
  const QModelIndex node = treeModel_->IndexOf(folder);
  QSignalBlocker quiet(c.folderTree->selectionModel());
  c.folderTree->setCurrentIndex(node);
  c.folderTree->scrollTo(node);
  // Keyboard users start on the first row.
  if (contents_->rowCount() > 0)
    c.folderList->selectionModel()->setCurrentIndex(contents_->index(0, 0),
                                                    QItemSelectionModel::NoUpdate);
}

void FolderView::ShowPath() {
  const std::string path = index_ ? index_->Path(contents_->Folder()) : std::string();
  window_.controls().pathBar->setText(QStringLiteral("\\") +
                                      QString::fromStdString(zrk::GbkNameForDisplay(path)));
}

void FolderView::PathEntered() {
  if (!index_) return;
  QString typed = window_.controls().pathBar->text().trimmed();
  typed.replace(QLatin1Char('/'), QLatin1Char('\\'));
  while (typed.startsWith(QLatin1Char('\\'))) typed.remove(0, 1);
  while (typed.endsWith(QLatin1Char('\\'))) typed.chop(1);
  const auto gbk = zrk::Utf8ToGbk(typed.toStdString());
  const uint32_t folder = gbk ? index_->FindPath(*gbk) : FolderIndex::NONE;
  if (folder == FolderIndex::NONE) {
    ShowPath();  // a path that names no folder goes back to the open one
    return;
  }
  OpenFolder(folder);
  window_.controls().folderList->setFocus();
}

void FolderView::Up() {
  if (!index_) return;
  const uint32_t from = contents_->Folder();
  const uint32_t parent = index_->Parent(from);
  if (parent == FolderIndex::NONE) return;
  OpenFolder(parent);
  const int row = contents_->RowOf({true, from});
  if (row >= 0) SelectRows({row}, row);
}

void FolderView::Reveal(size_t index) {
  if (!on_ || !index_ || index > index_->EntryCount()) return;
  int row = contents_->RowOf({false, uint32_t(index)});
  if (row < 0) {
    OpenFolder(index_->FolderOf(index));
    row = contents_->RowOf({false, uint32_t(index)});
  }
  if (row >= 0) SelectRows({row}, row);
}

void FolderView::SetFilter(std::shared_ptr<const std::vector<uint32_t>> hits) {
  filter_ = std::move(hits);
  if (!on_ || !index_) return;
  // The chosen entries stay chosen where the new list still shows them.
  QTableView* list = window_.controls().folderList;
  std::vector<zrk::FolderIndex::Item> chosen;
  for (const QModelIndex& i : list->selectionModel()->selectedRows())
    if (const auto* item = contents_->ItemAt(i.row())) chosen.push_back(*item);
  const auto* currentItem = contents_->ItemAt(list->currentIndex().row());
  const std::optional<zrk::FolderIndex::Item> current =
      currentItem ? std::optional(*currentItem) : std::nullopt;
  contents_->Show(index_, contents_->Folder(), filter_);
  // One pass over the list for all of them: Ctrl+A on many hits, then a keystroke.
  if (current) chosen.push_back(*current);
  std::vector<int> rows = contents_->RowsOf(chosen);
  const int currentRow = current ? rows.back() : -1;
  if (current) rows.pop_back();
  std::erase(rows, -1);
  SelectRows(rows, currentRow);
}

void FolderView::SelectRows(const std::vector<int>& rows, int current) {
  QTableView* list = window_.controls().folderList;
  QItemSelection selection;
  for (const int row : rows)
    selection.select(contents_->index(row, 0), contents_->index(row, contents_->columnCount() - 1));
  list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (current >= 0) {
    list->selectionModel()->setCurrentIndex(contents_->index(current, 0),
                                            QItemSelectionModel::NoUpdate);
    list->scrollTo(contents_->index(current, 0));
  }
}

uint32_t FolderView::SelectedFolder() const {
  if (!on_) return FolderIndex::NONE;
  const int row = MainWindow::FirstSelectedRow(window_.controls().folderList);
  const auto* item = contents_->ItemAt(row);
  return item && item->folder ? item->id : FolderIndex::NONE;
}

void FolderView::Activated(const QModelIndex& index, int column) {
  const auto* item = contents_->ItemAt(index.row());
  if (!item) return;
  if (item->folder) {
    OpenFolder(item->id);
    return;
  }
  // An entry: the remark column edits the remark, elsewhere the name is copied, as a
  // double-click on the main list does.
  const size_t entry = window_.FirstSelectedEntry(window_.controls().folderList);
  if (!entry) return;
  if (column == FolderContentsModel::REMARK)
    remarks_.EditRemark(entry);
  else
    CopyNameToClipboard(window_.state().entries().Name(entry));
}

bool FolderView::eventFilter(QObject* watched, QEvent* event) {
  // The list also reports its own destruction, when the window is no longer whole: only the
  // events handled here may look at the window.
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress &&
      type != QEvent::ShortcutOverride)
    return QObject::eventFilter(watched, event);
  QTableView* list = window_.controls().folderList;
  if (watched == list->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex at = list->indexAt(mouse->position().toPoint());
    if (mouse->button() == Qt::LeftButton && at.isValid()) {
      // After the view has handled the click, so that the selection is the one the user sees.
      QMetaObject::invokeMethod(
          this, [this, at = QPersistentModelIndex(at)] { Activated(at, at.column()); },
          Qt::QueuedConnection);
    }
  }
  if (watched == list &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool up = key->key() == Qt::Key_Backspace ||
                    (key->key() == Qt::Key_Up && key->modifiers() == Qt::AltModifier);
    const auto* item = contents_->ItemAt(list->currentIndex().row());
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       key->modifiers() == Qt::NoModifier && item && item->folder;
    if (up || enter) {
      // Claimed before any shortcut of the window sees the key.
      if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
      }
      if (up)
        Up();
      else
        OpenFolder(item->id);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zrkview
