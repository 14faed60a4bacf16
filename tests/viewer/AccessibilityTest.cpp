// What a screen reader hears: every control that can take the focus has a name, each field
// of the property panel its own label's, and the preview says what it shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "app/QtPrompts.h"
#include "app/SettingsWindow.h"
#include "browse/BrowseFeature.h"
#include "browse/Selection.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::test::ToBytes;

// The focusable controls below `root` that a screen reader would announce without a name. The
// cells of a list are its rows' texts, not controls: the walk does not go into them.
QStringList NamelessControls(QAccessibleInterface* root, const QString& path = {}) {
  QStringList nameless;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (!child || child->state().invisible) continue;
    const QString here =
        path + QLatin1Char('/') +
        (child->object() ? QString::fromLatin1(child->object()->metaObject()->className())
                         : QStringLiteral("?"));
    if (child->state().focusable && !child->state().disabled &&
        child->text(QAccessible::Name).trimmed().isEmpty())
      nameless << here;
    if (child->role() != QAccessible::Table && child->role() != QAccessible::List)
      nameless << NamelessControls(child, here);
  }
  return nameless;
}

// True when the walk down the accessible children from `root` comes to `object`, as a screen
// reader's walk does: a control reached no other way is not heard.
bool Reaches(QAccessibleInterface* root, QObject* object) {
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (child && (child->object() == object || Reaches(child, object))) return true;
  }
  return false;
}

QString NameOf(QObject* object) {
  return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

TEST(AccessibleNames, EveryFocusableControlHasANameAndTheFieldsTheirLabels) {
  ViewerHarness h;
  const auto gameDir = h.dir() / "game";
  std::filesystem::create_directories(gameDir);
  zrk::test::WritePackFile(gameDir / "Data.zrk", {{"..\\ui\\logo.png", ToBytes("not a picture")},
                                                  {"..\\data\\a.txt", ToBytes("a")}});
  h.WriteConfig("[目录]\r\n安装目录=" + gameDir.string() + "\r\n保存目录=" + h.dir().string() +
                "\r\n");
  MainWindow& w = h.Start();
  h.ClickLoadAndWait();
  w.show();
  MainControls& c = h.controls();
  // The panel's boxes take the focus once unlocked; the preview shows a picture.
  auto* selection = w.feature<BrowseFeature>()->selection();
  selection->UnlockPropertyPanel();
  c.mainList->selectionModel()->select(c.mainList->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->ShowEntry(c.mainList);

  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
  ASSERT_TRUE(window);
  EXPECT_EQ(NamelessControls(window), QStringList());

  const struct {
    QLineEdit* box;
    const char* label;
  } fields[] = {{c.nameBox, "文件名"},       {c.remarkBox, "备 注"},
                {c.recordPosBox, "读 写"},   {c.bodyOffsetBox, "索 引"},
                {c.storedSizeBox, "压缩后"}, {c.unpackedSizeBox, "压缩前"}};
  for (const auto& f : fields) EXPECT_EQ(NameOf(f.box), QString::fromUtf8(f.label));
  EXPECT_EQ(NameOf(c.mainList), QStringLiteral("文件列表"));
  EXPECT_EQ(NameOf(c.resultList), QStringLiteral("查找结果"));
  EXPECT_FALSE(NameOf(c.searchBox).isEmpty());
  EXPECT_FALSE(NameOf(c.progress).isEmpty());
  EXPECT_FALSE(NameOf(c.previewBox).isEmpty());
  const QString shown =
      QAccessible::queryAccessibleInterface(c.previewBox)->text(QAccessible::Description);
  EXPECT_TRUE(shown.contains(QStringLiteral("..\\ui\\logo.png"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("PNG"))) << shown.toStdString();
  EXPECT_FALSE(NameOf(c.filterBox).isEmpty());
  // The filter lies in the menu bar's corner, whose menus alone the bar lists.
  EXPECT_TRUE(Reaches(window, c.filterBox));

  // A text entry shows in the text preview, which says what it shows too.
  c.mainList->selectionModel()->setCurrentIndex(
      c.mainList->model()->index(1, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selection->ShowEntry(c.mainList);
  ASSERT_TRUE(c.textPreview->isVisible());
  EXPECT_EQ(NamelessControls(window), QStringList());
  EXPECT_FALSE(NameOf(c.textPreview).isEmpty());
  const QString text =
      QAccessible::queryAccessibleInterface(c.textPreview)->text(QAccessible::Description);
  EXPECT_TRUE(text.contains(QStringLiteral("..\\data\\a.txt"))) << text.toStdString();

  // The folder view: its tree, path and list are named as well.
  c.folderViewAction->trigger();
  ASSERT_TRUE(c.folderList->isVisible());
  EXPECT_EQ(NamelessControls(window), QStringList());
  for (QWidget* named : std::initializer_list<QWidget*>{c.folderTree, c.pathBar, c.folderList})
    EXPECT_FALSE(NameOf(named).isEmpty());
  c.folderViewAction->trigger();

  // The settings window's two boxes lie over their groups: they carry the groups' titles.
  SettingsWindow settings(w);
  settings.show();
  EXPECT_EQ(NamelessControls(QAccessible::queryAccessibleInterface(&settings)), QStringList());
  EXPECT_NE(NameOf(settings.installDirBox()), NameOf(settings.exportDirBox()));

  // The field of a question (a new name, a remark, the folder for dropped files) is named by
  // the question.
  const auto input = QtPrompts::MakeInputDialog(
      &w, QStringLiteral("重命名"), QStringLiteral("请输入新的文件名\r\n（前面必须有 ..\\ ）"),
      QStringLiteral("..\\a.txt"));
  input->show();
  EXPECT_EQ(NamelessControls(QAccessible::queryAccessibleInterface(input.get())), QStringList());
  EXPECT_EQ(NameOf(input->findChild<QLineEdit*>()),
            QStringLiteral("请输入新的文件名\n（前面必须有 ..\\ ）"));

  // A message box is read out with its text, not only its caption.
  const auto box = QtPrompts::MakeMessageBox(&w, QStringLiteral("载入完成"), {});
  EXPECT_EQ(QAccessible::queryAccessibleInterface(box.get())->text(QAccessible::Description),
            QStringLiteral("载入完成"));
}

}  // namespace
}  // namespace zrkview::test
