// zrkview: the desktop viewer of Vellmar's data pack.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLocale>
#include <QTimer>
#include <cstdio>

#include "app/AppState.h"
#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "app/Memory.h"
#include "app/Places.h"
#include "app/QtPrompts.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "app/Translations.h"
#include "browse/BrowseFeature.h"
#include "browse/PackLoader.h"

namespace {

// --help and --version are answered without a display: they need no window, and a terminal
// over ssh or a packaging script has no display to connect to. So is a command line that
// only gets an error. The options are those of CommandLine below, so that both read a
// command line alike: in `--config -h`, "-h" is the settings file, and the window opens.
bool AnsweredWithoutWindow(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.addOption(QCommandLineOption(QStringLiteral("config"), QString(), QStringLiteral("FILE")));
  parser.addPositionalArgument(QStringLiteral("PACK"), QString());
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  if (!parser.parse(args)) return true;
  return parser.isSet(help) || parser.isSet(QStringLiteral("help-all")) || parser.isSet(version) ||
         parser.positionalArguments().size() > 1;
}

// True when Qt has a display to put the window on, or a platform that needs none (offscreen,
// vnc, a platform named with -platform). Without one QApplication aborts with a message that
// points at reinstalling the program, which is not what is wrong.
bool HasDisplay(int argc, char** argv) {
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i)
    if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
      platform = argv[i + 1];
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  if (platform.isEmpty()) return x11 || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (platform == "xcb") return x11;
  return true;
}

void SetIdentity() {
  QCoreApplication::setApplicationName(QStringLiteral("zrkview"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZRK_VERSION));
}

// The command line, in the language of the settings file it may name.
struct CommandLine {
  QCommandLineParser parser;
  QString configPath;

  // Reads the command line; --help, --version and a bad command line end the program here.
  CommandLine(QCoreApplication& app, const zrkview::Places& places, bool helpOnly) {
    // The settings file may choose the language, and --config names the file: read it before
    // any text is made, so that --help and the window speak the same language.
    QCommandLineOption configOption(QStringLiteral("config"), QString(), QStringLiteral("FILE"));
    QCommandLineParser first;
    first.addOption(configOption);
    first.parse(QCoreApplication::arguments());
    configPath = first.isSet(configOption) ? first.value(configOption) : places.configPath;
    const QString chosen =
        zrkview::Settings(configPath).Read(zrkview::SECTION_OPTIONS, zrkview::KEY_UI_LANGUAGE);
    zrkview::InstallTranslations(
        app, helpOnly ? zrkview::ChooseHelpLanguage(chosen, QLocale::system())
                      : zrkview::ChooseLanguage(chosen, QLocale::system().uiLanguages()));

    parser.setApplicationDescription(QCoreApplication::translate("main", "Vellmar 资源查看器"));
    parser.addPositionalArgument(QStringLiteral("PACK"),
                                 QCoreApplication::translate("main", "启动时打开的包"),
                                 QStringLiteral("[PACK]"));
    configOption.setDescription(
        QCoreApplication::translate("main", "代替 Config.ini 使用的设置文件"));
    parser.addOption(configOption);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
    if (parser.positionalArguments().size() > 1) parser.showHelp(2);
  }
};

}  // namespace

int main(int argc, char** argv) {
  zrkview::KeepLargeBuffersForReuse();
  if (AnsweredWithoutWindow(argc, argv)) {
    QCoreApplication app(argc, argv);
    SetIdentity();
    CommandLine commandLine(app, zrkview::DefaultPlaces(), true);
    return 2;  // not reached: the command line was one that ends the program
  }
  if (!HasDisplay(argc, argv)) {
    // Said in the terminal's language, as --help is; a bad command line is still told first.
    QCoreApplication app(argc, argv);
    SetIdentity();
    CommandLine commandLine(app, zrkview::DefaultPlaces(), true);
    std::fprintf(stderr, "%s\n",
                 qPrintable(QCoreApplication::translate(
                     "main",
                     "zrkview：没有显示器（未设置 DISPLAY 或 WAYLAND_DISPLAY）；"
                     "命令行工具 zrk 不需要显示器")));
    return 1;
  }
  QApplication app(argc, argv);
  SetIdentity();
  QApplication::setDesktopFileName(QStringLiteral("zrkview"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zrkview"),
                                               QIcon(QStringLiteral(":/icons/zrkview-256.png"))));
  zrkview::ApplyAppearance(app);
  const zrkview::Places places = zrkview::DefaultPlaces();
  CommandLine commandLine(app, places, false);
  const QCommandLineParser& parser = commandLine.parser;

  zrkview::AppState state;
  zrkview::QtPrompts prompts;
  zrkview::ViewerOptions options;
  options.configPath = commandLine.configPath;
  options.remarksPath = places.remarksPath;
  options.cacheDir = places.cacheDir;
  options.tempDir = zrkview::TempDirFor(places);
  zrkview::MainWindow window(state, prompts, options);
  window.SetUp();
  window.show();

  if (!parser.positionalArguments().isEmpty()) {
    const QString pack = parser.positionalArguments().front();
    QTimer::singleShot(0, &window, [&window, pack] {
      if (auto* browse = window.feature<zrkview::BrowseFeature>())
        browse->loader()->LoadChosen(pack);
    });
  }
  const int code = QApplication::exec();
  window.ShutDown();
  return code;
}
