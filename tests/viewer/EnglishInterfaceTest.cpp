// The window in English: chosen by the settings file or the user's locale, complete (no
// Chinese left anywhere a person reads), and fitting the places the Chinese texts were made for.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTranslator>
#include <QTreeWidget>
#include <QXmlStreamReader>

#include "app/ErrorText.h"
#include "app/SettingsWindow.h"
#include "app/Texts.h"
#include "app/Translations.h"
#include "browse/PackLoader.h"
#include "edit/TextEditorWindow.h"
#include "patch/PatchWindow.h"
#include "support/ViewerHarness.h"

namespace zrkview::test {
namespace {

// Han characters, CJK punctuation (《》、。), full-width forms (：，（）) and the small CJK
// forms the status lines' faces are drawn with.
const QRegularExpression CJK(
    QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}"
                   "\\x{FE30}-\\x{FE4F}\\x{FF00}-\\x{FFEF}]"));

TEST(LanguageChoice, TheSettingWinsThenTheFirstUserLanguageWithTexts) {
  const struct {
    const char* setting;
    QStringList userLanguages;
    UiLanguage expected;
  } table[] = {
      {"", QLocale(QStringLiteral("en_US")).uiLanguages(), UiLanguage::English},
      {"", QLocale(QStringLiteral("en_GB")).uiLanguages(), UiLanguage::English},
      {"", QLocale(QStringLiteral("zh_CN")).uiLanguages(), UiLanguage::Chinese},
      {"", QLocale(QStringLiteral("zh_TW")).uiLanguages(), UiLanguage::Chinese},
      // No translation for German: the source texts.
      {"", QLocale(QStringLiteral("de_DE")).uiLanguages(), UiLanguage::Chinese},
      // No locale at all.
      {"", {QStringLiteral("C")}, UiLanguage::Chinese},
      {"", {}, UiLanguage::Chinese},
      // LANGUAGE=de:en lists German first, then English, which has texts.
      {"",
       {QStringLiteral("de"), QStringLiteral("de-DE"), QStringLiteral("en")},
       UiLanguage::English},
      {"",
       {QStringLiteral("fr-FR"), QStringLiteral("zh-CN"), QStringLiteral("en-US")},
       UiLanguage::Chinese},
      // The setting forces either language over the locale.
      {"中文", QLocale(QStringLiteral("en_US")).uiLanguages(), UiLanguage::Chinese},
      {"English", QLocale(QStringLiteral("zh_CN")).uiLanguages(), UiLanguage::English},
      {" english ", QLocale(QStringLiteral("de_DE")).uiLanguages(), UiLanguage::English},
      // Any other value leaves the choice to the locale.
      {"Deutsch", QLocale(QStringLiteral("en_US")).uiLanguages(), UiLanguage::English},
      {"英文", QLocale(QStringLiteral("zh_CN")).uiLanguages(), UiLanguage::Chinese},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.setting) + " / " + row.userLanguages.join(',').toStdString());
    EXPECT_EQ(ChooseLanguage(QString::fromUtf8(row.setting), row.userLanguages), row.expected);
  }
}

// The real program, started as a user would with a locale in its environment; its --help
// names the program in the language it chose.
TEST(LanguageChoice, TheProgramFollowsLangUnlessConfigIniForcesALanguage) {
  ViewerHarness h;  // only for its temporary folder
  const QString config = h.Path("Config.ini");
  const struct {
    const char* lang;
    const char* setting;  // empty: no key in Config.ini
    bool english;
  } table[] = {
      {"en_US.UTF-8", "", true},
      {"de_DE.UTF-8", "", false},
      {"zh_CN.UTF-8", "", false},
      {"en_US.UTF-8", "中文", false},
      {"zh_CN.UTF-8", "English", true},
      // No locale: a terminal's help in English, unless the settings ask for Chinese.
      {"C", "", true},
      {"POSIX", "", true},
      {"C.UTF-8", "", true},
      {"C", "中文", false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.lang) + " " + row.setting);
    h.WriteConfig(*row.setting ? "[配置]\r\n界面语言=" + std::string(row.setting) + "\r\n"
                               : "[目录]\r\n保存目录=/tmp\r\n");
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(name);
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(row.lang));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(ZRKVIEW_BINARY),
                 {QStringLiteral("--config"), config, QStringLiteral("--help")});
    ASSERT_TRUE(viewer.waitForFinished(30000));
    const QString help = QString::fromUtf8(viewer.readAllStandardOutput());
    EXPECT_EQ(help.contains(QStringLiteral("Vellmar resource viewer")), row.english)
        << help.toStdString();
    EXPECT_EQ(help.contains(QStringLiteral("Vellmar 资源查看器")), !row.english)
        << help.toStdString();
  }
}

// --help and --version are answered before any display is looked for: over ssh, in a package
// build or in a container there is none.
TEST(LanguageChoice, HelpAndVersionNeedNoDisplay) {
  ViewerHarness h;  // only for its temporary folder
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), h.Path("config"));
  const struct {
    QStringList args;
    const char* says;
  } table[] = {{{"--version"}, "zrkview " ZRK_VERSION},
               {{"-v"}, "zrkview " ZRK_VERSION},
               {{"--help"}, "Usage: "},
               {{"-h"}, "a pack to open at start"},
               {{"--config", h.Path("Config.ini"), "-h"}, "Usage: "}};
  for (const auto& row : table) {
    const std::string args = row.args.join(' ').toStdString();
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(ZRKVIEW_BINARY), row.args);
    ASSERT_TRUE(viewer.waitForFinished(30000)) << args;
    const QString out = QString::fromUtf8(viewer.readAllStandardOutput());
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << args;
    EXPECT_EQ(viewer.exitCode(), 0) << args << viewer.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QString::fromLatin1(row.says))) << args << out.toStdString();
  }
  // Here "-h" is the settings file: the window is wanted, and without a display it cannot
  // open. The program must not end as if it had done its job.
  QProcess viewer;
  viewer.setProcessEnvironment(env);
  viewer.start(QStringLiteral(ZRKVIEW_BINARY), {QStringLiteral("--config"), QStringLiteral("-h")});
  ASSERT_TRUE(viewer.waitForFinished(30000));
  EXPECT_TRUE(viewer.exitStatus() != QProcess::NormalExit || viewer.exitCode() != 0);
  EXPECT_FALSE(viewer.readAllStandardOutput().contains("Usage: "));
}

// The English translation installed for the length of one test, as the program installs it.
class EnglishWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    previousLocale = QLocale();
    translator = InstallEnglishTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "the built-in English translation did not load";
  }
  void TearDown() override {
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
    QLocale::setDefault(previousLocale);
  }

  // Every text a person can read on `root` and its children: captions, buttons, labels,
  // group titles, menu items (walked down), list headers and tree headers.
  static QStringList VisibleTexts(QWidget* root) {
    QStringList texts{root->windowTitle()};
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets << root;
    for (QWidget* w : widgets) {
      if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
      if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
      if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
      if (auto* t = qobject_cast<QTableView*>(w); t && t->model())
        for (int i = 0; i < t->model()->columnCount(); ++i)
          texts << t->model()->headerData(i, Qt::Horizontal).toString();
      if (auto* t = qobject_cast<QTreeWidget*>(w))
        for (int i = 0; i < t->columnCount(); ++i) texts << t->headerItem()->text(i);
      for (QAction* a : w->actions()) texts << ActionTexts(a);
    }
    texts.removeAll(QString());
    return texts;
  }
  static QStringList ActionTexts(QAction* a) {
    QStringList texts{a->text()};
    if (QMenu* m = a->menu()) {
      texts << m->title();
      for (QAction* inner : m->actions()) texts << ActionTexts(inner);
    }
    return texts;
  }
  static void ExpectNoChinese(const QStringList& texts) {
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& t : texts) EXPECT_FALSE(CJK.match(t).hasMatch()) << t.toStdString();
  }

  QTranslator* translator = nullptr;
  QLocale previousLocale;
};

TEST_F(EnglishWindow, NoChineseIsLeftInTheMainWindowItsMenusOrItsOtherWindows) {
  ViewerHarness h;
  WriteTextPack(h.dir() / "Data.zrk", {"..\\data\\a.txt", "..\\data\\b.ini"});
  h.WriteConfig("[目录]\r\n安装目录=" + h.dir().string() + "\r\n保存目录=/tmp\r\n");
  MainWindow& w = h.Start();
  MainControls& c = h.controls();
  QStringList texts = VisibleTexts(&w);
  texts << ActionTexts(c.contextMenu->menuAction()) << h.window().Status();
  ExpectNoChinese(texts);
  // A few by name, so that an empty translation cannot pass for English.
  EXPECT_EQ(c.loadButton->text(), QStringLiteral("Load Data"));
  EXPECT_EQ(c.propertyGroup->title(), QStringLiteral("File properties"));
  EXPECT_EQ(w.menuBar()->actions().front()->text(), QStringLiteral("&File"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Vellmar Resource Viewer V" ZRK_VERSION));

  // After a load: the status line, the message and the list's column titles.
  h.ClickLoadAndWait();
  ExpectNoChinese({h.window().Status()});
  EXPECT_TRUE(h.window().Status().contains(QStringLiteral("2 files loaded")))
      << h.window().Status().toStdString();
  ASSERT_FALSE(h.prompts.messages.empty());
  EXPECT_EQ(h.prompts.messages.back().text, QStringLiteral("Loading finished"));
  ExpectNoChinese(VisibleTexts(&w));

  SettingsWindow settings(w);
  ExpectNoChinese(VisibleTexts(&settings));
  auto* patch = new PatchWindow(w);
  ExpectNoChinese(VisibleTexts(patch));
  patch->close();
  TextEditorWindow editor(nullptr);
  ExpectNoChinese(VisibleTexts(&editor));
}

TEST_F(EnglishWindow, FailuresAreWordedInEnglishWithTheSystemDetailKept) {
  for (int k = 0; k <= int(zrk::ErrorKind::Cancelled); ++k) {
    const auto kind = zrk::ErrorKind(k);
    SCOPED_TRACE(k);
    ExpectNoChinese({KindPhrase(kind), FailureText(zrk::Error{"detail", kind})});
  }
  EXPECT_EQ(
      FailureText(
          zrk::Error{"cannot write the pack: No space left on device", zrk::ErrorKind::NoSpace}),
      QStringLiteral("Not enough disk space (cannot write the pack: No space left on device)"));
  EXPECT_EQ(PackLoader::LoadFailedText(OPEN_FAILED_TEXT, QStringLiteral("/g/Data.zrk"),
                                       zrk::Error{"cannot open /g/Data.zrk: Permission denied",
                                                  zrk::ErrorKind::CannotOpen}),
            QStringLiteral("Could not open Data.zrk. Please check that the installation folder "
                           "is correct\n/g/Data.zrk: Cannot open the file (Permission denied)"));
}

// English words are longer than the Chinese ones: every caption still fits the place the
// design gives its control, so that nothing is cut off.
TEST_F(EnglishWindow, EveryCaptionFitsItsPlace) {
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  MainWindow& w = h.Start();
  w.show();
  QList<QWidget*> captioned;
  for (auto* b : w.centralWidget()->findChildren<QAbstractButton*>()) captioned << b;
  for (auto* l : h.controls().propertyGroup->findChildren<QLabel*>()) captioned << l;
  ASSERT_GE(captioned.size(), 20);
  for (QWidget* widget : captioned) {
    const QString text = qobject_cast<QAbstractButton*>(widget)
                             ? static_cast<QAbstractButton*>(widget)->text()
                             : static_cast<QLabel*>(widget)->text();
    SCOPED_TRACE(text.toStdString());
    EXPECT_LE(widget->sizeHint().width(), widget->width());
  }
}

TEST(ChineseWindow, TheChoiceOfChineseKeepsTheSourceTextsExactly) {
  const QLocale previousLocale;
  QTranslator* translator = InstallTranslations(*QCoreApplication::instance(), UiLanguage::Chinese);
  ViewerHarness h;
  h.WriteConfig("[目录]\r\n保存目录=/tmp\r\n");
  MainWindow& w = h.Start();
  MainControls& c = h.controls();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("《Vellmar》资源查看器 V" ZRK_VERSION));
  EXPECT_EQ(c.loadButton->text(), QStringLiteral("载入Data"));
  EXPECT_EQ(c.settingsButton->text(), QStringLiteral("配  置"));
  EXPECT_EQ(c.propertyGroup->title(), QStringLiteral("文件属性"));
  EXPECT_EQ(w.menuBar()->actions().back()->text(), QStringLiteral("帮助_教学"));
  EXPECT_EQ(c.mainList->model()->headerData(1, Qt::Horizontal).toString(),
            QStringLiteral("     备注"));
  EXPECT_EQ(h.window().Status(), QString(WELCOME_TEXT));
  EXPECT_TRUE(h.window().Status().startsWith(QStringLiteral("欢迎来到幻想乡,人类,")));
  EXPECT_EQ(FailureText(zrk::Error{"x", zrk::ErrorKind::NoSpace}),
            QStringLiteral("磁盘空间不足（x）"));
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QLocale::setDefault(previousLocale);
}

// The shipped translation: every text translated, into English, with its placeholders, line
// breaks and surrounding spaces kept (the window lays its texts out by them).
TEST(EnglishTranslationFile, EveryTextIsTranslatedAndKeepsItsPlaceholders) {
  QFile file(QStringLiteral(ZRK_VIEWER_TS));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file writes a carriage return as an element of its own; read it as the character.
  const QByteArray text = file.readAll().replace(R"(<byte value="xd"/>)", "&#13;");
  QXmlStreamReader xml(text);
  QString context, source;
  int messages = 0;
  static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
  const auto placeholders = [](const QString& s) {
    QStringList found;
    for (const auto& m : placeholder.globalMatch(s)) found << m.captured();
    found.sort();
    return found;
  };
  const auto edges = [](const QString& s) {
    const qsizetype lead = s.size() - s.trimmed().size() == 0 ? 0 : s.indexOf(s.trimmed());
    return std::make_pair(s.left(lead), s.mid(lead + s.trimmed().size()));
  };
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) context = xml.readElementText();
    if (xml.name() == QLatin1String("source")) source = xml.readElementText();
    if (xml.name() != QLatin1String("translation")) continue;
    ++messages;
    SCOPED_TRACE(context.toStdString() + ": " + source.toStdString());
    EXPECT_TRUE(xml.attributes().value(QLatin1String("type")).isEmpty())
        << "unfinished or obsolete";
    const QString english = xml.readElementText();
    EXPECT_FALSE(english.trimmed().isEmpty());
    EXPECT_FALSE(CJK.match(english).hasMatch()) << english.toStdString();
    EXPECT_EQ(placeholders(english), placeholders(source));
    EXPECT_EQ(english.count(QLatin1Char('\n')), source.count(QLatin1Char('\n')));
    if (!source.trimmed().isEmpty()) {
      EXPECT_EQ(edges(english), edges(source));
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line "
                               << xml.lineNumber();
  EXPECT_GT(messages, 0);
}

}  // namespace
}  // namespace zrkview::test
