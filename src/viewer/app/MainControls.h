#pragma once

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;
class QTreeView;
class QWidget;

namespace zrkview {

class PreviewPlacement;

/// Every control of the main window, created at its design place by BuildMainControls. The
/// window owns them; subsystems connect their handlers to them.
struct MainControls {
  // Lists and preview area.
  QTableView* mainList = nullptr;    ///< every entry, row r = entry r + 1
  QTableView* resultList = nullptr;  ///< find-all hits, lies over the main list, hidden
  QWidget* previewBox = nullptr;     ///< 预览图框: the preview canvas goes inside, filling it
  QLabel* previewOverlay = nullptr;  ///< 预览图框回调: transparent label over the canvas
  QTimer* previewTimer = nullptr;    ///< not started; the image preview drives it
  QProgressBar* progress = nullptr;
  QPlainTextEdit* textPreview = nullptr;  ///< text and hex previews, inside the picture box

  // Folder view: lies over the main list in its place, hidden unless 按文件夹浏览 is on.
  QAction* folderViewAction = nullptr;  ///< 选项 › 按文件夹浏览, checkable
  QWidget* folderView = nullptr;
  QSplitter* folderSplitter = nullptr;  ///< the tree, path bar over contents, the preview pane
  QTreeView* folderTree = nullptr;      ///< the pack, its folders and their counts and sizes
  QLineEdit* pathBar = nullptr;         ///< the open folder's path; a path typed opens it
  QTableView* folderList = nullptr;     ///< the open folder's subfolders and entries
  QWidget* previewPane = nullptr;       ///< beside the contents: the preview, while they show
  QLineEdit* filterBox = nullptr;       ///< in the menu bar's corner: narrows either view
  /// Moves the preview between its place over the lists and the folder view's pane.
  PreviewPlacement* previewPlacement = nullptr;

  // Property panel "文件属性".
  QGroupBox* propertyGroup = nullptr;
  QLineEdit* nameBox = nullptr;
  QLineEdit* remarkBox = nullptr;
  QLineEdit* recordPosBox = nullptr;
  QLineEdit* bodyOffsetBox = nullptr;
  QLineEdit* storedSizeBox = nullptr;
  QLineEdit* unpackedSizeBox = nullptr;
  QLabel* unlockLabel = nullptr;  ///< "修 改"
  QLabel* commitLabel = nullptr;  ///< "提 交", disabled

  // Search.
  QLineEdit* searchBox = nullptr;
  QPushButton* findNextButton = nullptr;  ///< "查找文件"
  QPushButton* findAllButton = nullptr;   ///< "查找全部"

  // Right-hand column.
  QPushButton* loadButton = nullptr;          ///< "载入Data"
  QPushButton* manageButton = nullptr;        ///< "管理Data"
  QPushButton* launchButton = nullptr;        ///< "启动游戏"
  QPushButton* unpackAllButton = nullptr;     ///< "全部解压"
  QPushButton* patchManageButton = nullptr;   ///< "补丁管理", disabled
  QPushButton* patchInstallButton = nullptr;  ///< "补丁安装", disabled
  QPushButton* settingsButton = nullptr;      ///< "配  置"
  QCheckBox* previewImagesBox = nullptr;      ///< "预览图片"
  QCheckBox* playSoundsBox = nullptr;         ///< "试听音乐"
  QCheckBox* restoreBox = nullptr;            ///< "替换时生成还原", disabled

  // Status bar parts.
  QLabel* statusText = nullptr;
  QLabel* creditText = nullptr;

  // Menu bar.
  QAction* openZrkAction = nullptr;    ///< 文件 › 打开 › zrk
  QAction* openPatchAction = nullptr;  ///< 文件 › 打开 › 补丁, disabled
  QMenu* recentMenu = nullptr;         ///< 文件 › 最近打开: the last packs opened
  QAction* addFileAction = nullptr;    ///< 文件 › 添加文件
  QAction* compactAction = nullptr;    ///< 文件 › 整理数据包
  QAction* exitAction = nullptr;       ///< 文件 › 退出
  QAction* optionsAction = nullptr;    ///< 选项 › 设置, disabled
  QAction* helpAction = nullptr;       ///< 帮助_教学 › 帮助
  QAction* groupAction = nullptr;      ///< 帮助_教学 › Quillon补丁教学群
  QAction* blogAction = nullptr;       ///< 帮助_教学 › 作者博客：…
  QAction* aboutAction = nullptr;      ///< 帮助_教学 › 关于Vellmar资源查看器, disabled

  // Context menu "菜单" of both lists.
  QMenu* contextMenu = nullptr;
  QAction* editAction = nullptr;         ///< 编辑
  QAction* openWithAction = nullptr;     ///< 用默认程序打开
  QAction* replaceAction = nullptr;      ///< 替换
  QAction* exportAction = nullptr;       ///< 导出
  QAction* exportTreeAction = nullptr;   ///< 按原目录导出
  QAction* exportPngAction = nullptr;    ///< 导出为PNG: pictures converted, the rest as they are
  QAction* makePatchAction = nullptr;    ///< 直接生成补丁
  QAction* copyNameAction = nullptr;     ///< 复制文件名
  QAction* copyDetailsAction = nullptr;  ///< 复制详细信息, disabled
  QAction* addNewFileAction = nullptr;   ///< 添加新文件
  QAction* renameAction = nullptr;       ///< 重命名
  QAction* deleteAction = nullptr;       ///< 删除

  // Keys without a menu item of their own (app/Keyboard.cpp gives every action its key).
  QAction* findAction = nullptr;          ///< Ctrl+F: to the search box
  QAction* findNextAction = nullptr;      ///< F3: as "查找文件"
  QAction* findPreviousAction = nullptr;  ///< Shift+F3: the hit above the last one
  QAction* reloadAction = nullptr;        ///< F5: the open pack again
  QAction* openEntryAction = nullptr;     ///< Enter in a list: 编辑 for texts, else the preview
  QAction* entryMenuAction = nullptr;     ///< Shift+F10 and Menu: "菜单" at the current row
  QAction* editRemarkAction = nullptr;    ///< Ctrl+M, and F2 on the remark column
};

}  // namespace zrkview
