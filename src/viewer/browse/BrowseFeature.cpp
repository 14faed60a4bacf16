#include "browse/BrowseFeature.h"

#include <QAction>
#include <QPushButton>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "browse/FilterBox.h"
#include "browse/FolderView.h"
#include "browse/PackDrop.h"
#include "browse/PackLoader.h"
#include "browse/RecentPacks.h"
#include "browse/RemarkEditor.h"
#include "browse/Search.h"
#include "browse/Selection.h"

namespace zrkview {

std::unique_ptr<Feature> MakeBrowseFeature() { return std::make_unique<BrowseFeature>(); }

void BrowseFeature::Attach(MainWindow& window) {
  window_ = &window;
  MainControls& c = window.controls();
  loader_ = new PackLoader(window);
  connect(c.loadButton, &QPushButton::clicked, loader_, &PackLoader::LoadPack);
  connect(c.manageButton, &QPushButton::clicked, loader_, &PackLoader::ChoosePack);
  connect(c.openZrkAction, &QAction::triggered, loader_, &PackLoader::ChoosePack);
  recentPacks_ = new RecentPacks(window, *loader_);
  new PackDrop(window, *loader_);
  remarkEditor_ = new RemarkEditor(window);
  // Before the selection, which watches the folder view's list through its model.
  folderView_ = new FolderView(window, *remarkEditor_);
  // F5 keeps the folder view's chosen entries: they are noted by name before the load starts.
  connect(c.reloadAction, &QAction::triggered, folderView_, &FolderView::RememberChoice);
  connect(c.reloadAction, &QAction::triggered, loader_, &PackLoader::ReloadOpenPack);
  selection_ = new Selection(window);
  search_ = new Search(window);
  // A find-next hit in the folder view opens its folder and is chosen there.
  connect(search_, &Search::HitMarked, folderView_, &FolderView::Reveal);
  filterBox_ = new FilterBox(window, *folderView_);
  search_->SetSnapshotSource([filter = filterBox_] { return filter->Snapshot(); });
  // Both hold what they made of the old table until the new one is listed.
  connect(loader_, &PackLoader::PackOpened, folderView_, &FolderView::TableReplaced);
  connect(loader_, &PackLoader::PackOpened, filterBox_, &FilterBox::TableReplaced);
  // Files added (by a drop, or one by one) change the count the status line gave.
  connect(&window, &MainWindow::EntryAppended, this, [this] {
    window_->SetStatus(
        tr("已添加文件，数据包现有 %1 个文件").arg(window_->state().entries().Size()));
  });
}

void BrowseFeature::SetUp() {
  if (folderView_) folderView_->RestoreSetting();
}

void BrowseFeature::ShutDown() {
  // The list loader uses the remarks store, which closes right after this.
  if (loader_) loader_->Stop();
  if (search_) search_->Stop();
  if (filterBox_) filterBox_->Stop();
}

}  // namespace zrkview
