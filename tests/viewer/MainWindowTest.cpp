// The main window's controls, menus, set-up sequence and shut-down.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include "app/Texts.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

// These checks compare a running main window with literal captions, rectangles and states. Each
// test writes a config through its own ViewerHarness before starting the window, then reads the
// widgets through MainControls. Buttons and check boxes are checked from tables, and menus are
// flattened to path strings by MenuItems so that one list comparison covers them. The resize test
// starts from the same rectangles and adds the measured growth of the central widget.
struct ButtonCase {
  // A pointer to member names the control without needing a window; the loop binds it to the
  // running window's MainControls.
  QPushButton* MainControls::*button;
  const char* caption;
  QRect place;
  bool enabled;
};

TEST(MainWindowLayout, ButtonsSitAtTheirDesignPlaces) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  h.Start();
  const ButtonCase cases[] = {
      {&MainControls::loadButton, "载入Data", {690, 14, 100, 40}, true},
      {&MainControls::manageButton, "管理Data", {690, 64, 100, 40}, true},
      {&MainControls::launchButton, "启动游戏", {690, 115, 100, 40}, true},
      {&MainControls::unpackAllButton, "全部解压", {690, 165, 100, 40}, true},
      {&MainControls::patchManageButton, "补丁管理", {690, 215, 100, 40}, false},
      {&MainControls::patchInstallButton, "补丁安装", {690, 263, 100, 40}, false},
      {&MainControls::settingsButton, "配  置", {690, 312, 100, 40}, true},
      {&MainControls::findNextButton, "查找文件", {521, 493, 80, 30}, true},
      {&MainControls::findAllButton, "查找全部", {607, 493, 80, 30}, true},
  };
  for (const ButtonCase& c : cases) {
    QPushButton* b = h.controls().*(c.button);
    // Every row runs the same three expectations, so the caption in the trace is what tells which
    // button failed.
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(b->geometry(), c.place);
    EXPECT_EQ(b->isEnabled(), c.enabled);
  }
}

TEST(MainWindowLayout, ListsAndPanelsSitAtTheirDesignPlaces) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  MainWindow& w = h.Start();
  MainControls& c = h.controls();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("《Vellmar》资源查看器 V" ZRK_VERSION));
  EXPECT_EQ(c.mainList->geometry(), QRect(15, 15, 673, 369));
  // The search-result list always covers the main list exactly, and starts hidden.
  EXPECT_EQ(c.resultList->geometry(), c.mainList->geometry());
  // isHidden() reports the widget's own hidden state; isVisible() would also be false for any
  // widget whose window is not shown.
  EXPECT_TRUE(c.resultList->isHidden());
  EXPECT_EQ(c.previewBox->geometry(), QRect(184, 32, 350, 350));
  EXPECT_TRUE(c.previewBox->isHidden());
  // The overlay reaches 4 pixels beyond the preview box on every side: 184 - 4 = 180, 32 - 4 = 28
  // and 350 + 2 * 4 = 358.
  EXPECT_EQ(c.previewOverlay->geometry(), QRect(180, 28, 358, 358));
  EXPECT_EQ(c.progress->geometry(), QRect(15, 383, 665, 8));
  EXPECT_EQ(c.progress->value(), 0);
  EXPECT_EQ(c.propertyGroup->geometry(), QRect(16, 394, 664, 95));
  EXPECT_EQ(c.propertyGroup->title(), QStringLiteral("文件属性"));
  EXPECT_EQ(c.searchBox->geometry(), QRect(16, 498, 500, 25));
  EXPECT_EQ(c.nameBox->text(), QStringLiteral("*"));

  for (QTableView* list : {c.mainList, c.resultList}) {
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("文件名"));
    // The leading spaces are part of the header text, so trimming them in the model fails here.
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("     备注"));
    EXPECT_EQ(list->columnWidth(0), 550);
    EXPECT_EQ(list->columnWidth(1), 100);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  }
  EXPECT_EQ(c.resultList->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("ID"));
  // A hidden column stays in the model, which is why its header can still be read by index 2.
  EXPECT_TRUE(c.resultList->isColumnHidden(2));

  struct BoxCase {
    QCheckBox* box;
    const char* caption;
    QRect place;
    // The two flags are independent: the sound box starts unchecked but can be clicked, while the
    // restore box is unchecked and disabled.
    bool checked, enabled;
  } boxes[] = {
      {c.previewImagesBox, "预览图片", {696, 372, 88, 24}, true, true},
      {c.playSoundsBox, "试听音乐", {696, 397, 88, 24}, false, true},
      {c.restoreBox, "替换时生成还原", {696, 422, 104, 24}, false, false},
  };
  for (const BoxCase& b : boxes) {
    SCOPED_TRACE(b.caption);
    EXPECT_EQ(b.box->text(), QString::fromUtf8(b.caption));
    EXPECT_EQ(b.box->geometry(), b.place);
    EXPECT_EQ(b.box->isChecked(), b.checked);
    EXPECT_EQ(b.box->isEnabled(), b.enabled);
  }
  EXPECT_EQ(h.window().Status(), WELCOME_TEXT);
  EXPECT_EQ(c.creditText->text(), CREDIT_TEXT);
}

/// "文件" › "打开" › "zrk" style paths of every menu item with its enabled state.
QStringList MenuItems(QMenu* menu, const QString& prefix = {}) {
  QStringList items;
  for (QAction* a : menu->actions()) {
    // Separators leave no trace in the list, so moving one does not fail the menu test.
    if (a->isSeparator()) continue;
    const QString path = prefix + a->text();
    // A submenu adds only its children's lines, depth first: prefix "文件 › " and item "打开" give "文件
    // › 打开 › " for the next level. An empty submenu therefore vanishes, and a disabled one is not
    // marked.
    if (a->menu())
      items << MenuItems(a->menu(), path + QStringLiteral(" › "));
    else
      items << path + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
  }
  return items;
}

TEST(MainWindowLayout, MenusHoldTheirItemsInOrder) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  MainWindow& w = h.Start();
  QStringList bar;
  // Every entry of the bar must own a menu, because MenuItems dereferences the pointer it gets.
  for (QAction* a : w.menuBar()->actions()) bar << MenuItems(a->menu(), a->text() + " › ");
  EXPECT_EQ(bar, (QStringList{"文件 › 打开 › zrk",
                              "文件 › 打开 › 补丁 (disabled)",
                              "文件 › 最近打开 › （无） (disabled)",
                              "文件 › 添加文件",
                              "文件 › 整理数据包",
                              "文件 › 退出",
                              "选项 › 设置 (disabled)",
                              "选项 › 按文件夹浏览",
                              "浏览 › 查找",
                              "浏览 › 查找下一个",
                              "浏览 › 查找上一个",
                              "浏览 › 重新载入数据包",
                              "插件 › 插件一 (disabled)",
                              "插件 › 插件二 (disabled)",
                              "插件 › 插件三 (disabled)",
                              "插件 › 插件四 (disabled)",
                              "帮助_教学 › 帮助",
                              "帮助_教学 › Quillon补丁教学群",
                              "帮助_教学 › 作者博客：" + BLOG_NAME,
                              "帮助_教学 › 关于Vellmar资源查看器 (disabled)"}));
  MainControls& c = h.controls();
  EXPECT_EQ(c.contextMenu->title(), QStringLiteral("菜单"));
  EXPECT_EQ(MenuItems(c.contextMenu),
            (QStringList{"编辑", "用默认程序打开", "替换", "导出", "按原目录导出", "导出为PNG",
                         "直接生成补丁", "复制文件名", "复制详细信息 (disabled)", "添加新文件",
                         "重命名", "删除", "打开", "编辑备注", "上一级文件夹"}));
}

TEST(MainWindowLayout, GrowingTheWindowGivesTheListsTheRoom) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  MainWindow& w = h.Start();
  w.show();
  // Pending show and layout events must run before sizes are read, and again after the resize.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.centralWidget()->size(), QSize(801, 529));
  w.resize(w.width() + 200, w.height() + 100);
  QCoreApplication::processEvents();
  MainControls& c = h.controls();
  // Growth is measured on the central widget, not assumed from the resize call, so a window that
  // ends up larger than requested still passes. A width of 1001 gives dx = 200 and a list 873
  // wide.
  const int dx = w.centralWidget()->width() - 801, dy = w.centralWidget()->height() - 529;
  // Without these lower bounds a window that refused to grow would give dx = dy = 0 and pass the
  // geometry checks below.
  EXPECT_GE(dx, 200);
  EXPECT_GE(dy, 100);
  EXPECT_EQ(c.mainList->geometry(), QRect(15, 15, 673 + dx, 369 + dy));
  EXPECT_EQ(c.resultList->geometry(), c.mainList->geometry());
  // The button follows the right edge and keeps its height position, while the search box follows
  // the bottom edge and keeps its width.
  EXPECT_EQ(c.loadButton->geometry(), QRect(690 + dx, 14, 100, 40));
  EXPECT_EQ(c.searchBox->geometry(), QRect(16, 498 + dy, 500, 25));
}

}  // namespace
}  // namespace zrkview::test
