// Pictures of the dialogs a user meets, with Qt's Chinese translation installed as the
// program installs it: kept as test artifacts in ZRK_PREVIEW_SHOTS_DIR/<platform>/dialogs,
// so that a person can look at them (under xvfb-run they come from the screen).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include "app/ErrorText.h"
#include "app/QtPrompts.h"
#include "app/Translations.h"
#include "browse/PackLoader.h"
#include "edit/EditFeature.h"
#include "edit/EditorText.h"
#include "edit/TextEditorWindow.h"
#include "patch/PatchWindow.h"

namespace zrkview {
namespace {

class DialogShots : public ::testing::Test {
 protected:
  void SetUp() override {
    previousLocale = QLocale();
    translator = InstallQtTranslations(*QCoreApplication::instance());
    dir = QStringLiteral(ZRK_PREVIEW_SHOTS_DIR "/") + QGuiApplication::platformName() +
          QStringLiteral("/dialogs");
    QDir().mkpath(dir);
  }
  void TearDown() override {
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
    QLocale::setDefault(previousLocale);
  }
  // Shows `w`, lets it settle and keeps its picture as NAME.png.
  void Keep(QWidget* w, const QString& name) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(100);
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    const QImage shot =
        onScreen ? w->screen()->grabWindow(w->winId()).toImage() : w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    w->hide();
  }

  QTranslator* translator = nullptr;
  QLocale previousLocale;
  QString dir;
};

TEST_F(DialogShots, MessagesQuestionsAndTheEditor) {
  auto failed = QtPrompts::MakeMessageBox(
      nullptr,
      PackLoader::LoadFailedText(OPEN_FAILED_TEXT, QStringLiteral("/home/user/Vellmar/Data.zrk"),
                                 zrk::Error{"cannot open /home/user/Vellmar/Data.zrk: "
                                            "No such file or directory",
                                            zrk::ErrorKind::NotFound}),
      OPEN_FAILED_CAPTION);
  Keep(failed.get(), QStringLiteral("open-failed"));

  auto question = QtPrompts::MakeQuestionBox(nullptr, MIXED_BREAKS_QUESTION, NOTICE_CAPTION);
  Keep(question.get(), QStringLiteral("mixed-breaks-question"));

  TextEditorWindow editor(nullptr);
  const std::string bytes = std::string("[\xB4\xB0\xBF\xDA]\r\n\xBF\xED=800\r\nname=\xFF\xFE\r\n");
  editor.ShowEntry(
      1, "..\\cfg\\a.ini", QStringLiteral("..\\cfg\\a.ini"),
      DecodeEntryText(zrk::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  Keep(&editor, QStringLiteral("editor-read-only"));

  auto save = QtPrompts::MakeFileDialog(nullptr, QStringLiteral("保存补丁"), PATCH_FILTER, true,
                                        QDir::tempPath());
  save->setOption(QFileDialog::DontUseNativeDialog);
  Keep(save.get(), QStringLiteral("save-patch"));
}

}  // namespace
}  // namespace zrkview
