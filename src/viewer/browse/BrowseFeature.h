#pragma once

#include <QObject>

#include "app/Feature.h"

namespace zrkview {

class FilterBox;
class FolderView;
class PackLoader;
class RecentPacks;
class RemarkEditor;
class Search;
class Selection;

/// Browsing: loading and listing a pack, the selection with its property panel and context
/// menu, the search, and remark editing.
class BrowseFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;
  void SetUp() override;
  void ShutDown() override;

  PackLoader* loader() const { return loader_; }
  Selection* selection() const { return selection_; }
  Search* search() const { return search_; }
  RemarkEditor* remarkEditor() const { return remarkEditor_; }
  RecentPacks* recentPacks() const { return recentPacks_; }
  FolderView* folderView() const { return folderView_; }
  FilterBox* filterBox() const { return filterBox_; }

 private:
  MainWindow* window_ = nullptr;
  PackLoader* loader_ = nullptr;
  Selection* selection_ = nullptr;
  Search* search_ = nullptr;
  RemarkEditor* remarkEditor_ = nullptr;
  RecentPacks* recentPacks_ = nullptr;
  FolderView* folderView_ = nullptr;
  FilterBox* filterBox_ = nullptr;
};

}  // namespace zrkview
