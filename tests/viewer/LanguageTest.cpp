// The window speaks Chinese throughout: the words for each kind of failure, and Qt's own
// dialogs and buttons once its translation is installed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>

#include "app/ErrorText.h"
#include "app/QtPrompts.h"
#include "app/Translations.h"
#include "patch/PatchWindow.h"
#include "support/Needs.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

using zrk::ErrorKind;

// The phrase is compared through KindPhrase, and the texts already seen are kept so that a repeat
// is caught. The table is written by hand, so a kind without a row here goes unchecked.
TEST(ErrorText, EachKindHasItsOwnChinesePhrase) {
  const struct {
    ErrorKind kind;
    const char* phrase;
  } table[] = {
      {ErrorKind::Other, "操作失败"},
      {ErrorKind::CannotOpen, "无法打开文件"},
      {ErrorKind::Malformed, "文件格式不正确或已损坏"},
      {ErrorKind::Io, "读写文件时出错"},
      {ErrorKind::ReadOnly, "文件或磁盘只能读取，不能写入"},
      {ErrorKind::NotFound, "找不到文件"},
      {ErrorKind::Changed, "文件已被其他程序改动"},
      {ErrorKind::Busy, "文件正被其他程序使用"},
      {ErrorKind::NoSpace, "磁盘空间不足"},
      {ErrorKind::RefusedName, "这个文件名不能写入"},
      {ErrorKind::Cancelled, "操作已取消"},
  };
  QStringList seen;
  for (const auto& row : table) {
    SCOPED_TRACE(row.phrase);
    // The table holds narrow UTF-8 literals, so they are decoded before the comparison with a
    // QString.
    EXPECT_EQ(KindPhrase(row.kind), QString::fromUtf8(row.phrase));
    // This has to come before the append below, or every phrase would find itself in the list.
    EXPECT_FALSE(seen.contains(KindPhrase(row.kind))) << "two kinds share one phrase";
    seen << KindPhrase(row.kind);
  }
}

TEST(ErrorText, TheSystemDetailFollowsInParentheses) {
  const zrk::Error full{"cannot write the pack: No space left on device", ErrorKind::NoSpace};
  EXPECT_EQ(FailureText(full),
            QStringLiteral("磁盘空间不足（cannot write the pack: No space left on device）"));
  // A caller that names the file itself drops the file from the detail.
  const zrk::Error open{"cannot open /g/Data.zrk: Permission denied", ErrorKind::CannotOpen};
  EXPECT_EQ(FailureText(open, "/g/Data.zrk"), QStringLiteral("无法打开文件（Permission denied）"));
  // The path is dropped from the front here and from the middle in the case above. The detail's
  // own "(-1)" stays, nested inside the full-width pair.
  const zrk::Error bad{"/g/Data.zrk: not a pack: the entry count is negative (-1)",
                       ErrorKind::Malformed};
  EXPECT_EQ(
      FailureText(bad, "/g/Data.zrk"),
      QStringLiteral("文件格式不正确或已损坏（not a pack: the entry count is negative (-1)）"));
  // Another program in the way: what to do instead of the English detail.
  EXPECT_EQ(FailureText(zrk::Error{"another program is changing /g/Data.zrk", ErrorKind::Busy}),
            QStringLiteral("另一个程序正在使用这个数据包，请等它结束后再试。"));
  // Only the advice to load again is required, so the rest of the sentence may be reworded freely.
  EXPECT_TRUE(FailureText(zrk::Error{"the pack was changed", ErrorKind::Changed})
                  .contains(QStringLiteral("重新载入")));
}

// Qt's translation for the length of one test; the other tests keep Qt's defaults.
class QtTranslation : public ::testing::Test {
 protected:
  // The default locale is saved before the translations go in, so that TearDown can put it back
  // whatever the installation does to it.
  void SetUp() override {
    previousLocale = QLocale();
    translator = InstallQtTranslations(*QCoreApplication::instance());
    if (!translator)
      ZRK_SKIP_WITHOUT("qt-translations",
                       "Qt's zh_CN translation (qt6-translations-l10n) is missing");
  }
  // GoogleTest calls this after a skip in SetUp too, so the translator may be null here while the
  // locale is still restored.
  void TearDown() override {
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
    QLocale::setDefault(previousLocale);
  }
  // Every text that a person reads on a dialog: labels, buttons, the file type list.
  static QStringList VisibleTexts(QWidget* dialog) {
    QStringList texts;
    for (auto* l : dialog->findChildren<QLabel*>()) texts << l->text();
    for (auto* b : dialog->findChildren<QAbstractButton*>()) texts << b->text();
    // A closed combo box shows just its current item, so its whole list is read.
    for (auto* c : dialog->findChildren<QComboBox*>())
      for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
    // Icon-only buttons and blank labels give empty texts. Without them, a non-empty result means
    // that there was something to read.
    texts.removeAll(QString());
    return texts;
  }
  // Owned by the fixture and deleted in TearDown; null when the translation is missing.
  QTranslator* translator = nullptr;
  QLocale previousLocale;
};

TEST_F(QtTranslation, MessageAndQuestionButtonsReadChinese) {
  auto message = QtPrompts::MakeMessageBox(nullptr, QStringLiteral("载入完成"), {});
  EXPECT_EQ(message->windowTitle(), QStringLiteral("信息："));
  EXPECT_EQ(message->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  auto question =
      QtPrompts::MakeQuestionBox(nullptr, QStringLiteral("保存吗？"), QStringLiteral("提示"));
  const QString yes = question->button(QMessageBox::Yes)->text();
  const QString no = question->button(QMessageBox::No)->text();
  // Only the start is compared, since Qt's translation may add a shortcut letter after the word,
  // as in 是(&Y).
  EXPECT_TRUE(yes.startsWith(QStringLiteral("是"))) << yes.toStdString();
  EXPECT_TRUE(no.startsWith(QStringLiteral("否"))) << no.toStdString();
  EXPECT_EQ(static_cast<QAbstractButton*>(question->defaultButton()),
            question->button(QMessageBox::No));
}

TEST_F(QtTranslation, FileDialogsReadChineseAndNameTheirPatternOnce) {
  // Anchored at the start only, so "Look in:" is caught as well as "Look in"; "&?" allows for a
  // shortcut mark.
  static const QRegularExpression english(
      QStringLiteral("^(Look in|File &?name|Files of type|Directory|&?Open|&?Save|Cancel|"
                     "&?Choose|Detail View|List View|Back|Forward|Parent Directory|"
                     "Create New Folder)"));
  // Kinds 0 and 1 are file dialogs that differ in the last argument, false and then true; kind 2
  // is the folder dialog.
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    auto dialog = kind == 2 ? QtPrompts::MakeFolderDialog(nullptr, QStringLiteral("选择"))
                            : QtPrompts::MakeFileDialog(nullptr, QStringLiteral("保存补丁"),
                                                        PATCH_FILTER, kind == 1);
    // A native dialog has no Qt child widgets to search, so Qt's own is forced before the texts
    // are collected.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const QStringList texts = VisibleTexts(dialog.get());
    // Without this, a dialog that yields no texts would pass the loop below unchecked.
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& t : texts) EXPECT_FALSE(english.match(t).hasMatch()) << t.toStdString();
    // Qt's own object name for the file type list inside QFileDialog.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    if (kind != 2) {
      // The whole item is compared, so a pattern appended a second time would fail.
      EXPECT_EQ(types->itemText(0), QStringLiteral("patch二代（*.patch2）"));
    }
    // The type column of the list names files and folders in Chinese too.
    ASSERT_NE(dialog->iconProvider(), nullptr);
    EXPECT_EQ(dialog->iconProvider()->type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));
    // Nothing creates this file, so its type has to come from the name: the suffix patch2 in
    // capitals, then 文件.
    EXPECT_EQ(dialog->iconProvider()->type(QFileInfo(QStringLiteral("/x/a.patch2"))),
              QStringLiteral("PATCH2 文件"));
  }
}

}  // namespace
}  // namespace zrkview::test
