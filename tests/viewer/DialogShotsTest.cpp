// Pictures of the dialogs a user meets, in Chinese and in English, with the translations
// installed as the program installs them: kept as test artifacts in
// ZRK_PREVIEW_SHOTS_DIR/<platform>/dialogs (and dialogs-en), so that a person can look at them
// (under xvfb-run they come from the screen).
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

class DialogShots : public ::testing::TestWithParam<UiLanguage> {
 protected:
  void SetUp() override {
    previousLocale = QLocale();
    translator = InstallTranslations(*QCoreApplication::instance(), GetParam());
    dir = QStringLiteral(ZRK_PREVIEW_SHOTS_DIR "/") + QGuiApplication::platformName() +
          (GetParam() == UiLanguage::English ? QStringLiteral("/dialogs-en")
                                             : QStringLiteral("/dialogs"));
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

TEST_P(DialogShots, MessagesQuestionsAndTheEditor) {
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

  const QString saveCaption =
      GetParam() == UiLanguage::English ? QStringLiteral("Save patch") : QStringLiteral("保存补丁");
  auto save = QtPrompts::MakeFileDialog(nullptr, saveCaption, PATCH_FILTER, true, QDir::tempPath());
  save->setOption(QFileDialog::DontUseNativeDialog);
  Keep(save.get(), QStringLiteral("save-patch"));
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogShots,
                         ::testing::Values(UiLanguage::Chinese, UiLanguage::English),
                         [](const auto& info) {
                           return info.param == UiLanguage::English ? "English" : "Chinese";
                         });

}  // namespace
}  // namespace zrkview
