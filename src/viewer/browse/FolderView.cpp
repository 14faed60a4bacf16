#include "browse/FolderView.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/AppState.h"
#include "app/MainLayout.h"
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

// Names read for the index in one turn of the event loop: a few milliseconds' work. A table
// no larger is indexed at once.
constexpr size_t BUILD_SLICE = 65536;

// Entry `old` of the table before `removed` (ascending) went: its index now, or 0 when it
// was one of them.
size_t IndexAfterRemoval(size_t old, const std::vector<size_t>& removed) {
  const auto below = std::lower_bound(removed.begin(), removed.end(), old);
  if (below != removed.end() && *below == old) return 0;
  return old - size_t(below - removed.begin());
}

}  // namespace

size_t FolderView::RowKeyHash::operator()(const RowKey& k) const {
  return k.folder ? std::hash<std::string>()(k.path) ^ 1 : std::hash<size_t>()(k.entry);
}

FolderView::FolderView(MainWindow& window, RemarkEditor& remarks)
    : QObject(&window), window_(window), remarks_(remarks) {
  MainControls& c = window.controls();
  treeModel_ = new FolderTreeModel(this);
  contents_ = new FolderContentsModel(window.state(), this);
  c.folderTree->setModel(treeModel_);
  // Every column as wide as what it shows, the names first: a narrow tree scrolls sideways
  // rather than cut the names short, or leave no room for them beside a count of millions.
  c.folderTree->header()->setStretchLastSection(false);
  for (int column = 0; column < treeModel_->columnCount(); ++column)
    c.folderTree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  c.folderList->setModel(contents_);
  // Name, sizes and type fit beside the tree and the preview at the width the view is given.
  c.folderList->setColumnWidth(FolderContentsModel::NAME, 150);
  c.folderList->setColumnWidth(FolderContentsModel::SIZE, 62);
  c.folderList->setColumnWidth(FolderContentsModel::PACKED, 62);
  c.folderList->setColumnWidth(FolderContentsModel::TYPE, 45);
  c.folderList->horizontalHeader()->setStretchLastSection(true);
  c.folderList->horizontalHeader()->setSortIndicator(FolderContentsModel::NAME, Qt::AscendingOrder);

  connect(c.folderViewAction, &QAction::toggled, this, [this](bool on) {
    SetOn(on);
    window_.settings().Write(SECTION_OPTIONS, KEY_FOLDER_VIEW,
                             on ? QStringLiteral("1") : QStringLiteral("0"));
  });
  connect(c.folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (syncingTree_) return;
            const uint32_t f = treeModel_->FolderAt(current);
            if (f != FolderIndex::NONE && f != contents_->Folder()) OpenFolder(f);
          });
  connect(c.pathBar, &QLineEdit::returnPressed, this, &FolderView::PathEntered);
  // "打开" on a folder row opens the folder, as Enter and a double-click do. Queued: the
  // entry's own handler sees the row first, and leaves a folder alone.
  connect(
      c.openEntryAction, &QAction::triggered, this,
      [this] {
        const uint32_t folder = SelectedFolder();
        if (folder == FolderIndex::NONE || window_.ActiveList() != window_.controls().folderList)
          return;
        OpenFolder(folder);
        window_.controls().folderList->setFocus();
      },
      Qt::QueuedConnection);
  c.folderList->installEventFilter(this);
  c.folderList->viewport()->installEventFilter(this);

  // The tree follows every change of the table; while the view is off it is built again only
  // when it is turned on. A change that keeps every entry where it was is taken in once the
  // window is idle again, so that a drop of many files changes the index once; a removal moves
  // entries, and the old index would name the wrong ones, so it is taken in at once. Either
  // changes the index in place; a new table (a load) is indexed anew.
  connect(&window, &MainWindow::PackListed, this, [this] {
    contents_->SetNameRanks(nullptr);
    if (on_) StartBuild();
    // A load that failed lists the old table again: nothing noted before it is used later.
    named_.reset();
    namedCurrent_.reset();
    reopen_.reset();
  });
  connect(&window, &MainWindow::EntryChanged, this,
          [this](size_t index) { TableChanged({index}); });
  connect(&window, &MainWindow::EntriesChanged, this, &FolderView::TableChanged);
  connect(&window, &MainWindow::EntryAppended, this, [this] { TableChanged({}); });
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
    StartBuild();
    MakeRoom(true);
    c.folderView->show();
    c.mainList->hide();
    c.folderList->setFocus();
  } else {
    // The index goes with the view: a million entries' folders are not kept for nothing.
    c.folderView->hide();
    c.mainList->show();
    c.mainList->setFocus();
    MakeRoom(false);
    contents_->Clear();
    treeModel_->SetIndex(nullptr, {});
    index_.reset();
    building_.reset();
    built_.reset();
    afterBuild_.reset();
    stale_ = false;
    changed_.clear();
  }
}

void FolderView::MakeRoom(bool on) {
  if (!on) {
    // Back to the width the view found, unless the user has sized the window since. (Its
    // height may have settled once shown, with the menu and status bars laid out.)
    if (grownTo_.isValid() && window_.width() == grownTo_.width() && !window_.isMaximized() &&
        !window_.isFullScreen())
      window_.resize(sizeBefore_.width(), window_.height());
    grownTo_ = QSize();
    return;
  }
  grownTo_ = QSize();
  if (window_.isMaximized() || window_.isFullScreen()) return;
  MainControls& c = window_.controls();
  int width = window_.width() + FolderViewWidth(c) - c.folderView->width();
  if (const QScreen* screen = window_.screen())
    width = std::min(width, screen->availableGeometry().width() -
                                (window_.frameGeometry().width() - window_.width()));
  if (width <= window_.width()) return;
  sizeBefore_ = window_.size();
  window_.resize(width, window_.height());
  grownTo_ = window_.size();
}

void FolderView::RememberChoice() {
  named_.reset();
  namedCurrent_.reset();
  if (!on_ || !index_ || stale_) return;
  const zrk::EntryTable& table = window_.state().entries();
  QTableView* list = window_.controls().folderList;
  auto named = [&](int row) -> std::optional<Named> {
    const size_t entry = contents_->EntryOfRow(row);
    if (!entry) return std::nullopt;
    return Named{entry, std::string(table.Name(entry))};
  };
  named_.emplace();
  for (const QModelIndex& i : list->selectionModel()->selectedRows())
    if (auto n = named(i.row())) named_->push_back(std::move(*n));
  namedCurrent_ = named(list->currentIndex().row());
}

void FolderView::TableReplaced() {
  // The old index names entries of the old table: a click, a sort or a filter result would
  // look them up in the new one. Folders are kept by path, entries only as noted by name. A
  // build still under way passes on where the user was before it.
  if (index_ || afterBuild_) {
    reopen_ = index_ ? TakeChoice(nullptr) : std::move(*afterBuild_);
    Choice& kept = *reopen_;
    std::erase_if(kept.rows, [](const RowKey& k) { return !k.folder; });
    if (kept.current && !kept.current->folder) kept.current.reset();
    if (named_) kept.named = std::move(*named_);
    kept.namedCurrent = namedCurrent_;
  }
  named_.reset();
  namedCurrent_.reset();
  contents_->Clear();
  treeModel_->SetIndex(nullptr, {});
  index_.reset();
  building_.reset();
  built_.reset();
  afterBuild_.reset();
  filter_.reset();
  contents_->SetNameRanks(nullptr);
  stale_ = false;
  changed_.clear();
}

void FolderView::SetNameRanks(std::shared_ptr<const zrk::NameRanks> ranks) {
  contents_->SetNameRanks(std::move(ranks));
}

bool FolderView::HasNameRanks() const { return contents_->NameRanks() != nullptr; }

void FolderView::TableChanged(const std::vector<size_t>& changed) {
  // The ranks describe the old names; until new ones come, names sort by their keys.
  contents_->SetNameRanks(nullptr);
  if (!on_) return;
  // A build reads names it has already read again: one of them may have changed.
  if (building_ || built_) {
    RestartBuild();
    return;
  }
  // Without an index (the view off, or a load under way) the next build takes the table in.
  if (!index_) return;
  changed_.insert(changed_.end(), changed.begin(), changed.end());
  if (stale_) return;
  stale_ = true;
  QTimer::singleShot(0, this, &FolderView::TakeInChanges);
}

void FolderView::CatchUp() {
  if (!on_) return;
  if (building_ || built_) FinishBuild();
  TakeInChanges();
}

void FolderView::TakeInChanges() {
  if (!on_ || !stale_ || !index_) return;
  const Choice choice = TakeChoice(nullptr);
  const std::vector<size_t> changed = std::exchange(changed_, {});
  stale_ = false;
  ShowChanged(IndexToChange().TakeInChanges(window_.state().entries(), changed));
  RestoreChoice(choice, false);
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
  if (!on_) return;
  if (building_ || built_) {
    RestartBuild();
    return;
  }
  if (!index_) return;
  const Choice choice = TakeChoice(&removed);
  // Changes still waiting name entries by their places before the removal.
  std::vector<size_t> changed;
  for (const size_t e : std::exchange(changed_, {}))
    if (const size_t now = IndexAfterRemoval(e, removed)) changed.push_back(now);
  const zrk::EntryTable& table = window_.state().entries();
  zrk::FolderIndex& index = IndexToChange();
  bool sameFolders = index.TakeInRemoval(table, removed);
  if (std::exchange(stale_, false)) sameFolders &= index.TakeInChanges(table, changed);
  ShowChanged(sameFolders);
  RestoreChoice(choice, true);
}

zrk::FolderIndex& FolderView::IndexToChange() {
  contents_->Clear();
  // The tree keeps the index while it changes: nothing asks the tree meanwhile, and it is told
  // right after (ShowChanged). One that someone else still holds (a command waiting for the
  // user's answer) stays as it is: the change goes to a copy.
  const bool inTree = treeModel_->Index() == index_.get();
  if (index_.use_count() > (inTree ? 2 : 1)) {
    treeModel_->SetIndex(nullptr, {});
    index_ = std::make_shared<FolderIndex>(*index_);
  }
  return *index_;
}

void FolderView::ShowChanged(bool sameFolders) {
  if (!sameFolders || treeModel_->Index() != index_.get()) {
    ShowIndex();
    return;
  }
  // The same folders keep their rows in the tree, expanded as they were: a tree of thousands
  // of rows is not laid out anew for a count that changed.
  treeModel_->Recounted();
  window_.controls().folderTree->viewport()->update();
}

void FolderView::ShowIndex() {
  const zrk::Pack* pack = window_.state().pack();
  treeModel_->SetIndex(index_, pack ? QFileInfo(QFile::decodeName(pack->Path().c_str())).fileName()
                                    : QStringLiteral("\\"));
}

FolderView::Choice FolderView::TakeChoice(const std::vector<size_t>* removed) const {
  Choice choice;
  if (!index_) return choice;
  MainControls& c = window_.controls();
  const zrk::EntryTable& table = window_.state().entries();
  choice.openPath = index_->Path(contents_->Folder());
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
    if (auto key = keyOf(i.row())) choice.rows.insert(std::move(*key));
  choice.current = keyOf(c.folderList->currentIndex().row());
  // The expanded folders, each before those below it: only an expanded one's rows are looked at.
  std::vector<QModelIndex> todo;
  for (int r = 0; r < treeModel_->rowCount(); ++r) todo.push_back(treeModel_->index(r, 0));
  while (!todo.empty()) {
    const QModelIndex node = todo.back();
    todo.pop_back();
    if (!c.folderTree->isExpanded(node)) continue;
    choice.expanded.push_back(index_->Path(treeModel_->FolderAt(node)));
    for (int r = treeModel_->rowCount(node) - 1; r >= 0; --r)
      todo.push_back(treeModel_->index(r, 0, node));
  }
  return choice;
}

void FolderView::StartBuild() {
  // Where the user was: the open folder, the tree's expanded folders and the chosen rows; after
  // a load, what was kept of the old table.
  if (index_)
    afterBuild_ = TakeChoice(nullptr);
  else if (!building_ && !built_)
    afterBuild_ = std::exchange(reopen_, std::nullopt);
  if (index_) {
    contents_->Clear();
    treeModel_->SetIndex(nullptr, {});
    index_.reset();
  }
  stale_ = false;
  changed_.clear();
  RestartBuild();
  if (window_.state().entries().Size() <= BUILD_SLICE) FinishBuild();
}

void FolderView::RestartBuild() {
  building_ = std::make_unique<zrk::FolderIndexBuilder>(window_.state().entries());
  built_.reset();
  QueueBuildSlice();
}

void FolderView::QueueBuildSlice() {
  if (buildQueued_) return;
  buildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    buildQueued_ = false;
    BuildSlice();
  });
}

void FolderView::BuildSlice() {
  const zrk::EntryTable& table = window_.state().entries();
  if (building_) {
    // Once every name is read, the folders are laid out in a turn of their own, and shown in
    // the next.
    if (building_->Step(table, 0)) {
      built_ = std::make_shared<FolderIndex>(building_->Finish(table));
      building_.reset();
    } else {
      building_->Step(table, BUILD_SLICE);
    }
    QueueBuildSlice();
  } else if (built_) {
    FinishBuild();
  }
}

void FolderView::FinishBuild() {
  if (building_) {
    built_ = std::make_shared<FolderIndex>(building_->Finish(window_.state().entries()));
    building_.reset();
  }
  index_ = std::exchange(built_, nullptr);
  ShowIndex();
  if (std::optional<Choice> choice = std::exchange(afterBuild_, std::nullopt)) {
    RestoreChoice(*choice, false);
  } else {
    // A tree seen for the first time shows the pack's own folders.
    window_.controls().folderTree->expand(treeModel_->IndexOf(FolderIndex::ROOT));
    OpenFolder(FolderIndex::ROOT);
  }
}

void FolderView::RestoreChoice(const Choice& choice, bool afterRemoval) {
  QTreeView* tree = window_.controls().folderTree;
  for (const std::string& path : choice.expanded)
    if (const uint32_t f = index_->FindPath(path); f != FolderIndex::NONE)
      tree->expand(treeModel_->IndexOf(f));

  std::string openPath = choice.openPath;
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
    if (choice.rows.count(key)) rows.push_back(r);
    if (choice.current && key == *choice.current) current = r;
  }
  if (!choice.named.empty() || choice.namedCurrent) {
    std::vector<Named> wanted = choice.named;
    if (choice.namedCurrent) wanted.push_back(*choice.namedCurrent);
    std::vector<int> found = RowsNamed(wanted);
    if (choice.namedCurrent) {
      if (found.back() >= 0) current = found.back();
      found.pop_back();
    }
    for (const int row : found)
      if (row >= 0) rows.push_back(row);
  }
  // Nothing of the choice is left. After a delete nothing is chosen, not another entry in the
  // place of the one that went (a second Delete would take it unasked); otherwise the folder
  // starts on its first row, as when it is opened.
  if (rows.empty() && current < 0 && !afterRemoval) return;
  if (current < 0 && !rows.empty()) current = *std::min_element(rows.begin(), rows.end());
  SelectRows(rows, current);
  // No row current either: a key pressed on the list then starts on the first row, chosen.
  if (rows.empty()) window_.controls().folderList->selectionModel()->clearCurrentIndex();
}

std::vector<int> FolderView::RowsNamed(const std::vector<Named>& wanted) const {
  std::vector<int> found(wanted.size(), -1);
  const zrk::EntryTable& table = window_.state().entries();
  // Only the rows whose names are wanted are looked at twice: the list may be a million long.
  std::unordered_map<std::string_view, std::vector<int>> rowsOf;
  for (const Named& n : wanted) rowsOf.try_emplace(n.name);
  for (int r = 0; r < contents_->rowCount(); ++r) {
    const size_t entry = contents_->EntryOfRow(r);
    if (!entry) continue;
    if (const auto it = rowsOf.find(table.Name(entry)); it != rowsOf.end()) it->second.push_back(r);
  }
  for (size_t k = 0; k < wanted.size(); ++k) {
    const std::vector<int>& rows = rowsOf.find(wanted[k].name)->second;
    for (const int r : rows)
      if (contents_->EntryOfRow(r) == wanted[k].index) found[k] = r;
    if (found[k] < 0 && rows.size() == 1) found[k] = rows.front();
  }
  return found;
}

uint32_t FolderView::OpenFolderId() const { return contents_->Folder(); }

void FolderView::OpenFolder(uint32_t folder) {
  if (!index_ || folder >= index_->FolderCount()) return;
  contents_->Show(index_, folder, filter_);
  ShowPath();
  ShowOpenFolderInTree();
  // The first row is chosen as well as current: the panel shows it, and Delete, F2 and the
  // menu act on it. A folder shown with nothing in it (a filter passes none) chooses nothing.
  if (contents_->rowCount() > 0)
    SelectRows({0}, 0);
  else
    SelectRows({}, -1);
}

void FolderView::ShowOpenFolderInTree() {
  QTreeView* tree = window_.controls().folderTree;
  const QModelIndex node = treeModel_->IndexOf(contents_->Folder());
  // The tree's own signals stay on, so that it highlights the row; only the opening they
  // would ask for is skipped, being done.
  syncingTree_ = true;
  tree->setCurrentIndex(node);
  syncingTree_ = false;
  tree->scrollTo(node);
}

void FolderView::ShowPath() {
  const std::string path = index_ ? index_->Path(contents_->Folder()) : std::string();
  window_.controls().pathBar->setText(QStringLiteral("\\") +
                                      QString::fromStdString(zrk::GbkNameForDisplay(path)));
}

void FolderView::PathEntered() {
  if (!index_) return;
  QLineEdit* bar = window_.controls().pathBar;
  QString typed = bar->text().trimmed();
  typed.replace(QLatin1Char('/'), QLatin1Char('\\'));
  // Entry names begin with "..\": a folder copied from one opens as well.
  if (typed == QLatin1String("..") || typed.startsWith(QLatin1String("..\\"))) typed.remove(0, 2);
  while (typed.startsWith(QLatin1Char('\\'))) typed.remove(0, 1);
  while (typed.endsWith(QLatin1Char('\\'))) typed.chop(1);
  const auto gbk = zrk::Utf8ToGbk(typed.toStdString());
  const uint32_t folder = gbk ? index_->FindPath(*gbk) : FolderIndex::NONE;
  if (folder == FolderIndex::NONE) {
    // The path goes back to the open folder, and the user hears why, without a dialog.
    const QString said = tr("没有文件夹“%1”").arg(QStringLiteral("\\") + typed);
    ShowPath();
    window_.SetStatus(said);
    QToolTip::showText(bar->mapToGlobal(QPoint(0, bar->height())), said, bar);
    return;
  }
  QToolTip::hideText();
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

std::vector<uint32_t> FolderView::SelectedFolders() const {
  std::vector<uint32_t> folders;
  if (!on_) return folders;
  QModelIndexList rows = window_.controls().folderList->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : rows)
    if (const auto* item = contents_->ItemAt(i.row()); item && item->folder)
      folders.push_back(item->id);
  return folders;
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
