#include "app/MainLayout.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Texts.h"

namespace zrkview {

void DesignArea::Place(QWidget* w, QRect design, int follow) {
  placed_.push_back({w, design, follow});
  w->setGeometry(design);
}

QRect DesignArea::PlaceNow(const Placed& p) const {
  const int dx = std::max(0, width() - DESIGN_WIDTH);
  const int dy = std::max(0, height() - DESIGN_HEIGHT);
  QRect r = p.design;
  if (p.follow & GROW_X) r.setWidth(r.width() + dx);
  if (p.follow & GROW_Y) r.setHeight(r.height() + dy);
  if (p.follow & MOVE_X) r.translate(dx, 0);
  if (p.follow & MOVE_Y) r.translate(0, dy);
  if (p.follow & CENTER) r.translate(dx / 2, dy / 2);
  return r;
}

void DesignArea::Reclaim(QWidget* w) {
  for (const Placed& p : placed_)
    if (p.widget == w) {
      if (w->parentWidget() != this) w->setParent(this);
      w->setGeometry(PlaceNow(p));
      w->raise();
    }
}

void DesignArea::resizeEvent(QResizeEvent* event) {
  for (const Placed& p : placed_)
    if (p.widget->parentWidget() == this) p.widget->setGeometry(PlaceNow(p));
  QWidget::resizeEvent(event);
}

namespace {

// The main window's words, in the window's translation context.
struct Text {
  Q_DECLARE_TR_FUNCTIONS(zrkview::MainWindow)
};

// The folder view's tree and list at the width the window is given for them.
constexpr int FOLDER_TREE_WIDTH = 170;
constexpr int FOLDER_LIST_WIDTH = 330;

// Keeps `over` (a child of the window) over `place` (a widget further down), inside its margins,
// and shown while the place is.
class OverPlace : public QObject {
 public:
  OverPlace(QWidget* place, QWidget* over, QMargins margins)
      : QObject(place), place_(place), over_(over), margins_(margins) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show: {
        const QPoint at = place_->mapTo(over_->parentWidget(), QPoint(0, 0));
        over_->setGeometry(QRect(at, place_->size()).marginsRemoved(margins_));
        over_->show();
        over_->raise();
        break;
      }
      case QEvent::Hide:
        over_->hide();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* place_;
  QWidget* over_;
  QMargins margins_;
};

QTableView* MakeList(QWidget* parent, bool withId) {
  auto* list = new QTableView(parent);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(false);
  list->setWordWrap(false);
  list->setTextElideMode(Qt::ElideRight);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  list->verticalHeader()->hide();
  list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list->verticalHeader()->setDefaultSectionSize(20);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setHighlightSections(false);
  list->horizontalHeader()->setStretchLastSection(false);
  list->setProperty("withId", withId);
  return list;
}

QPushButton* MakeButton(DesignArea* area, const QString& text, QRect place, bool enabled = true) {
  auto* b = new QPushButton(text, area);
  b->setEnabled(enabled);
  area->Place(b, place, DesignArea::MOVE_X);
  return b;
}

// A check box's design place, widened when its caption needs more room (longer words of a
// translation) as far as the design area's right edge allows. Captions that fit keep the
// design place.
QRect FitCaption(QWidget* w, QRect design) {
  const int room = DESIGN_WIDTH - design.x();
  design.setWidth(std::max(design.width(), std::min(w->sizeHint().width(), room)));
  return design;
}

QLineEdit* MakeField(QGroupBox* group, const QString& label, QPoint labelAt, QRect box) {
  auto* l = new QLabel(label, group);
  l->setGeometry(QRect(labelAt, QSize(box.x() - labelAt.x() - 2, box.height())));
  auto* e = new QLineEdit(group);
  e->setGeometry(box);
  e->setEnabled(false);
  // A screen reader names the box by its label, not by the group around it.
  l->setBuddy(e);
  return e;
}

void BuildMenus(QMainWindow& window, MainControls& c) {
  QMenuBar* bar = window.menuBar();
  QMenu* file = bar->addMenu(Text::tr("文件"));
  QMenu* open = file->addMenu(Text::tr("打开"));
  c.openZrkAction = open->addAction(QStringLiteral("zrk"));
  c.openPatchAction = open->addAction(Text::tr("补丁"));
  c.openPatchAction->setEnabled(false);
  c.recentMenu = file->addMenu(Text::tr("最近打开"));
  c.addFileAction = file->addAction(Text::tr("添加文件"));
  c.compactAction = file->addAction(Text::tr("整理数据包"));
  file->addSeparator();
  c.exitAction = file->addAction(Text::tr("退出"));

  QMenu* options = bar->addMenu(Text::tr("选项"));
  c.optionsAction = options->addAction(Text::tr("设置"));
  c.optionsAction->setEnabled(false);
  c.folderViewAction = options->addAction(Text::tr("按文件夹浏览"));
  c.folderViewAction->setCheckable(true);

  QMenu* plugins = bar->addMenu(Text::tr("插件"));
  for (const char* name : {QT_TRANSLATE_NOOP("zrkview::MainWindow", "插件一"),
                           QT_TRANSLATE_NOOP("zrkview::MainWindow", "插件二"),
                           QT_TRANSLATE_NOOP("zrkview::MainWindow", "插件三"),
                           QT_TRANSLATE_NOOP("zrkview::MainWindow", "插件四")})
    plugins->addAction(Text::tr(name))->setEnabled(false);

  QMenu* help = bar->addMenu(Text::tr("帮助_教学"));
  c.helpAction = help->addAction(Text::tr("帮助"));
  c.groupAction = help->addAction(Text::tr("Quillon补丁教学群"));
  c.blogAction = help->addAction(Text::tr("作者博客：%1").arg(BLOG_NAME));
  c.aboutAction = help->addAction(Text::tr("关于Vellmar资源查看器"));
  c.aboutAction->setEnabled(false);

  c.contextMenu = new QMenu(Text::tr("菜单"), &window);
  c.editAction = c.contextMenu->addAction(Text::tr("编辑"));
  c.openWithAction = c.contextMenu->addAction(Text::tr("用默认程序打开"));
  c.replaceAction = c.contextMenu->addAction(Text::tr("替换"));
  c.exportAction = c.contextMenu->addAction(Text::tr("导出"));
  c.exportTreeAction = c.contextMenu->addAction(Text::tr("按原目录导出"));
  c.exportPngAction = c.contextMenu->addAction(Text::tr("导出为PNG"));
  c.makePatchAction = c.contextMenu->addAction(Text::tr("直接生成补丁"));
  c.copyNameAction = c.contextMenu->addAction(Text::tr("复制文件名"));
  c.copyDetailsAction = c.contextMenu->addAction(Text::tr("复制详细信息"));
  c.copyDetailsAction->setEnabled(false);
  c.addNewFileAction = c.contextMenu->addAction(Text::tr("添加新文件"));
  c.renameAction = c.contextMenu->addAction(Text::tr("重命名"));
  c.deleteAction = c.contextMenu->addAction(Text::tr("删除"));
}

void BuildPropertyPanel(DesignArea* area, MainControls& c) {
  c.propertyGroup = new QGroupBox(Text::tr("文件属性"), area);
  area->Place(c.propertyGroup, QRect(16, 394, 664, 95), DesignArea::MOVE_Y);
  QGroupBox* g = c.propertyGroup;
  c.nameBox = MakeField(g, Text::tr("文件名"), {16, 23}, {58, 23, 300, 24});
  c.nameBox->setText(QStringLiteral("*"));
  c.remarkBox = MakeField(g, Text::tr("备 注"), {369, 23}, {412, 23, 200, 24});
  c.recordPosBox = MakeField(g, Text::tr("读 写"), {18, 56}, {58, 56, 100, 24});
  c.bodyOffsetBox = MakeField(g, Text::tr("索 引"), {171, 56}, {212, 56, 100, 24});
  c.storedSizeBox = MakeField(g, Text::tr("压缩后"), {321, 56}, {364, 56, 100, 24});
  c.unpackedSizeBox = MakeField(g, Text::tr("压缩前"), {472, 56}, {513, 56, 100, 24});
  c.unlockLabel = new QLabel(Text::tr("修 改"), g);
  c.unlockLabel->setGeometry(617, 24, 39, 24);
  c.unlockLabel->setCursor(Qt::PointingHandCursor);
  c.commitLabel = new QLabel(Text::tr("提 交"), g);
  c.commitLabel->setGeometry(617, 56, 39, 24);
  c.commitLabel->setEnabled(false);
}

// The folder view's own place for the preview, beside its list: the picture at the top,
// centred; a text takes the whole pane. With nothing shown it says so, rather than leave an
// empty grey square.
class PreviewPane : public QWidget {
 public:
  PreviewPane(MainControls& c, QWidget* parent) : QWidget(parent), c_(c) {
    empty_ = new QLabel(Text::tr("无预览"), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setEnabled(false);
    setMinimumSize(FRAME, FRAME);
  }
  // Watches what decides the arrangement: the box shown or hidden, text or picture in it.
  void Watch() {
    c_.previewBox->installEventFilter(this);
    c_.textPreview->installEventFilter(this);
  }
  void Arrange() {
    empty_->setGeometry(rect());
    if (c_.previewBox->parentWidget() != this) {
      empty_->show();
      return;
    }
    QRect box(std::max(0, (width() - FRAME) / 2) + 4, 4, FRAME - 8, FRAME - 8);
    if (!c_.textPreview->isHidden()) box = rect().adjusted(4, 4, -4, -4);
    c_.previewBox->setGeometry(box);
    c_.previewOverlay->setGeometry(box.adjusted(-4, -4, 4, 4));
    empty_->setVisible(c_.previewBox->isHidden());
  }

  // The picture box's frame, 4 pixels round it, as over the lists.
  static constexpr int FRAME = 358;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Arrange();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((watched == c_.previewBox || watched == c_.textPreview) &&
        (type == QEvent::ShowToParent || type == QEvent::HideToParent))
      Arrange();
    return QWidget::eventFilter(watched, event);
  }

 private:
  MainControls& c_;
  QLabel* empty_;
};

// The folder view: a tree of the pack's folders, the open folder's contents with the path
// above them, and the preview beside them. It takes the main list's place while it is chosen.
void BuildFolderView(DesignArea* area, MainControls& c) {
  c.folderView = new QWidget(area);
  area->Place(c.folderView, QRect(15, 15, 673, 369), DesignArea::GROW_X | DesignArea::GROW_Y);
  auto* outer = new QVBoxLayout(c.folderView);
  outer->setContentsMargins(0, 0, 0, 0);
  c.folderSplitter = new QSplitter(Qt::Horizontal, c.folderView);
  c.folderSplitter->setChildrenCollapsible(false);
  outer->addWidget(c.folderSplitter);

  c.folderTree = new QTreeView(c.folderSplitter);
  c.folderTree->setUniformRowHeights(true);
  c.folderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  c.folderTree->setAccessibleName(Text::tr("文件夹"));

  auto* right = new QWidget(c.folderSplitter);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  c.pathBar = new QLineEdit(right);
  c.pathBar->setAccessibleName(Text::tr("路径"));
  c.pathBar->setToolTip(Text::tr("当前文件夹；输入路径后按回车打开"));
  column->addWidget(c.pathBar);
  c.folderList = MakeList(right, false);
  c.folderList->setSortingEnabled(true);
  c.folderList->horizontalHeader()->setSortIndicatorShown(true);
  c.folderList->setAccessibleName(Text::tr("文件夹内容"));
  column->addWidget(c.folderList);

  c.previewPane = new PreviewPane(c, c.folderSplitter);

  c.folderSplitter->addWidget(c.folderTree);
  c.folderSplitter->addWidget(right);
  c.folderSplitter->addWidget(c.previewPane);
  // A wider window widens the list; the tree and the preview keep their widths.
  c.folderSplitter->setStretchFactor(0, 0);
  c.folderSplitter->setStretchFactor(1, 1);
  c.folderSplitter->setStretchFactor(2, 0);
  c.folderSplitter->setSizes({FOLDER_TREE_WIDTH, 673 - FOLDER_TREE_WIDTH - PreviewPane::FRAME - 4,
                              PreviewPane::FRAME + 4});
  c.folderView->hide();
}

}  // namespace

PreviewPlacement::PreviewPlacement(DesignArea& area, MainControls& c)
    : QObject(&area), area_(area), c_(c) {
  // Shown and hidden reach the filter whether or not the window itself is shown yet.
  c_.folderView->installEventFilter(this);
  c_.resultList->installEventFilter(this);
}

bool PreviewPlacement::InPane() const { return c_.previewBox->parentWidget() == c_.previewPane; }

bool PreviewPlacement::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((watched == c_.folderView || watched == c_.resultList) &&
      (type == QEvent::ShowToParent || type == QEvent::HideToParent))
    Update();
  return QObject::eventFilter(watched, event);
}

void PreviewPlacement::Update() {
  const bool pane = !c_.folderView->isHidden() && c_.resultList->isHidden();
  if (pane == InPane()) return;
  c_.previewBox->hide();
  c_.previewOverlay->hide();
  if (pane) {
    // The frame first, the box over it.
    c_.previewOverlay->setParent(c_.previewPane);
    c_.previewBox->setParent(c_.previewPane);
    static_cast<PreviewPane*>(c_.previewPane)->Arrange();
  } else {
    area_.Reclaim(c_.previewOverlay);
    area_.Reclaim(c_.previewBox);
    static_cast<PreviewPane*>(c_.previewPane)->Arrange();
  }
  emit Moved();
}

int FolderViewWidth(const MainControls& c) {
  return FOLDER_TREE_WIDTH + FOLDER_LIST_WIDTH + PreviewPane::FRAME + 4 +
         2 * c.folderSplitter->handleWidth();
}

void BuildMainControls(QMainWindow& window, MainControls& c) {
  auto* area = new DesignArea(&window);
  area->setMinimumSize(DESIGN_WIDTH, DESIGN_HEIGHT);
  window.setCentralWidget(area);

  c.mainList = MakeList(area, false);
  area->Place(c.mainList, QRect(15, 15, 673, 369), DesignArea::GROW_X | DesignArea::GROW_Y);
  BuildFolderView(area, c);
  c.resultList = MakeList(area, true);
  // Designed elsewhere, it always lies exactly over the main list.
  area->Place(c.resultList, QRect(15, 15, 673, 369), DesignArea::GROW_X | DesignArea::GROW_Y);
  c.resultList->hide();
  c.mainList->setAccessibleName(Text::tr("文件列表"));
  c.mainList->setAccessibleDescription(Text::tr("数据包里的全部文件：文件名和备注"));
  c.resultList->setAccessibleName(Text::tr("查找结果"));
  c.resultList->setAccessibleDescription(Text::tr("文件名或备注中含有查找文字的文件"));

  c.previewBox = new QWidget(area);
  area->Place(c.previewBox, QRect(184, 32, 350, 350), DesignArea::CENTER);
  c.previewBox->hide();
  c.previewOverlay = new QLabel(area);
  c.previewOverlay->setObjectName(QStringLiteral("预览图框回调"));
  c.previewOverlay->setAttribute(Qt::WA_TranslucentBackground);
  area->Place(c.previewOverlay, QRect(180, 28, 358, 358), DesignArea::CENTER);
  c.previewOverlay->hide();
  c.previewBox->setObjectName(QStringLiteral("预览图框"));
  c.previewBox->setAccessibleName(Text::tr("图片预览"));
  c.textPreview = new QPlainTextEdit(c.previewBox);
  c.textPreview->setReadOnly(true);
  c.textPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
  c.textPreview->setAccessibleName(Text::tr("文本预览"));
  // Read-only: Tab goes on to the next control rather than into the text.
  c.textPreview->setTabChangesFocus(true);
  c.textPreview->hide();
  c.previewTimer = new QTimer(&window);
  static_cast<PreviewPane*>(c.previewPane)->Watch();
  c.previewPlacement = new PreviewPlacement(*area, c);

  c.progress = new QProgressBar(area);
  c.progress->setRange(0, 100);
  c.progress->setValue(0);
  c.progress->setTextVisible(false);
  c.progress->setAccessibleName(Text::tr("进度"));
  area->Place(c.progress, QRect(15, 383, 665, 8), DesignArea::MOVE_Y | DesignArea::GROW_X);

  BuildPropertyPanel(area, c);

  c.searchBox = new QLineEdit(area);
  area->Place(c.searchBox, QRect(16, 498, 500, 25), DesignArea::MOVE_Y);
  c.searchBox->setAccessibleName(Text::tr("查找"));
  c.searchBox->setAccessibleDescription(
      Text::tr("要在文件名和备注中查找的文字；Enter 查找全部，F3 查找下一个"));
  c.findNextButton = new QPushButton(Text::tr("查找文件"), area);
  area->Place(c.findNextButton, QRect(521, 493, 80, 30), DesignArea::MOVE_Y);
  c.findAllButton = new QPushButton(Text::tr("查找全部"), area);
  area->Place(c.findAllButton, QRect(607, 493, 80, 30), DesignArea::MOVE_Y);

  c.loadButton = MakeButton(area, Text::tr("载入Data"), {690, 14, 100, 40});
  c.manageButton = MakeButton(area, Text::tr("管理Data"), {690, 64, 100, 40});
  c.launchButton = MakeButton(area, Text::tr("启动游戏"), {690, 115, 100, 40});
  c.unpackAllButton = MakeButton(area, Text::tr("全部解压"), {690, 165, 100, 40});
  c.patchManageButton = MakeButton(area, Text::tr("补丁管理"), {690, 215, 100, 40}, false);
  c.patchInstallButton = MakeButton(area, Text::tr("补丁安装"), {690, 263, 100, 40}, false);
  c.settingsButton = MakeButton(area, Text::tr("配  置"), {690, 312, 100, 40});

  const int corner = DesignArea::MOVE_X | DesignArea::MOVE_Y;
  c.previewImagesBox = new QCheckBox(Text::tr("预览图片"), area);
  c.previewImagesBox->setChecked(true);
  area->Place(c.previewImagesBox, FitCaption(c.previewImagesBox, {696, 372, 88, 24}), corner);
  c.playSoundsBox = new QCheckBox(Text::tr("试听音乐"), area);
  area->Place(c.playSoundsBox, FitCaption(c.playSoundsBox, {696, 397, 88, 24}), corner);
  c.restoreBox = new QCheckBox(Text::tr("替换时生成还原"), area);
  c.restoreBox->setEnabled(false);
  area->Place(c.restoreBox, QRect(696, 422, 104, 24), corner);

  c.statusText = new QLabel(&window);
  c.statusText->setMinimumWidth(100);
  c.creditText = new QLabel(&window);
  c.creditText->setFixedWidth(80);
  c.creditText->setAlignment(Qt::AlignCenter);
  window.statusBar()->addWidget(c.statusText, 1);
  window.statusBar()->addPermanentWidget(c.creditText);
  window.statusBar()->setSizeGripEnabled(false);

  BuildMenus(window, c);

  // The filter sits in the menu bar's free corner, above both views, so that every design
  // place of the window stays where it is. A menu bar shows screen readers its menus only,
  // never a corner widget: the corner keeps the box's place, and the box is the window's own
  // child laid over that place, where the window's accessible children include it.
  // The menu bar sizes a corner widget by its size hint: the place's hint is the box's size.
  auto* place = new QWidget(&window);
  auto* row = new QHBoxLayout(place);
  row->setContentsMargins(0, 1, 4, 1);
  c.filterBox = new QLineEdit(&window);
  c.filterBox->setPlaceholderText(Text::tr("筛选：名称、* ? 或备注"));
  c.filterBox->setClearButtonEnabled(true);
  c.filterBox->setAccessibleName(Text::tr("筛选"));
  c.filterBox->setFixedWidth(220);
  row->addSpacerItem(new QSpacerItem(c.filterBox->width(), c.filterBox->sizeHint().height(),
                                     QSizePolicy::Fixed, QSizePolicy::Fixed));
  place->installEventFilter(new OverPlace(place, c.filterBox, row->contentsMargins()));
  window.menuBar()->setCornerWidget(place, Qt::TopRightCorner);
}

}  // namespace zrkview
