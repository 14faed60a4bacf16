// Pictures of the dialogs a user meets, in Chinese and in English, with the translations
// installed as the program installs them: kept as test artifacts in
// ZRK_PREVIEW_SHOTS_DIR/<platform>/dialogs (and dialogs-en), so that a person can look at them
// (under xvfb-run they come from the screen).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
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
  // Shows `w`, waits until a picture of it shows it drawn and keeps that picture as NAME.png.
  void Keep(QWidget* w, const QString& name) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    QImage shot;
    QString flaw;
    // A window on a screen shows once the server has drawn it: grabbed again until then.
    const bool drawn = QTest::qWaitFor(
        [&] {
          shot = onScreen ? w->screen()->grabWindow(w->winId()).toImage() : w->grab().toImage();
          flaw = Flaw(shot, *w);
          return flaw.isEmpty();
        },
        20000);
    EXPECT_TRUE(drawn) << name.toStdString() << ": " << flaw.toStdString();
    EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    w->hide();
  }
  // Why `shot` is no picture of `w` as drawn; empty when it is one. It must be as large as
  // `w`, and each control that shows a text must show more than one colour where it lies: a
  // blank or black grab is one colour all over.
  static QString Flaw(const QImage& shot, const QWidget& w) {
    if (shot.isNull()) return QStringLiteral("no picture");
    const qreal scale = w.devicePixelRatioF();
    const QSize size = (QSizeF(w.size()) * scale).toSize();
    if (shot.size() != size)
      return QStringLiteral("%1 x %2, not %3 x %4")
          .arg(shot.width())
          .arg(shot.height())
          .arg(size.width())
          .arg(size.height());
    int controls = 0;
    for (const QWidget* c : w.findChildren<QWidget*>()) {
      const auto* button = qobject_cast<const QAbstractButton*>(c);
      const auto* label = qobject_cast<const QLabel*>(c);
      const auto* edit = qobject_cast<const QPlainTextEdit*>(c);
      const bool showsText = (button && !button->text().isEmpty()) ||
                             (label && !label->text().isEmpty()) ||
                             (edit && !edit->toPlainText().isEmpty());
      const QRect place(c->mapTo(&w, QPoint(0, 0)), c->size());
      if (!showsText || !c->isVisibleTo(&w) || place.isEmpty() || !w.rect().contains(place))
        continue;
      ++controls;
      const QRect pixels(place.topLeft() * scale, place.size() * scale);
      const QImage area = shot.copy(pixels).convertToFormat(QImage::Format_RGB32);
      const QRgb first = area.pixel(0, 0);
      bool varied = false;
      for (int y = 0; y < area.height() && !varied; ++y)
        for (int x = 0; x < area.width() && !varied; ++x) varied = area.pixel(x, y) != first;
      if (!varied)
        return QStringLiteral("the %1 “%2” is one colour")
            .arg(QString::fromLatin1(c->metaObject()->className()), c->objectName());
    }
    return controls ? QString() : QStringLiteral("no control with a text to look at");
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
