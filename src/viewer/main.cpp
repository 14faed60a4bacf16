// zrkview: the desktop viewer of Vellmar's data pack.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLocale>
#include <QTimer>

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

int main(int argc, char** argv) {
  zrkview::KeepLargeBuffersForReuse();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zrkview"));
  QApplication::setApplicationVersion(QStringLiteral(ZRK_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("zrkview"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zrkview"),
                                               QIcon(QStringLiteral(":/icons/zrkview-256.png"))));
  zrkview::ApplyAppearance(app);

  QCommandLineParser parser;
  parser.addPositionalArgument(QStringLiteral("PACK"), QStringLiteral("a pack to open at start"),
                               QStringLiteral("[PACK]"));
  QCommandLineOption configOption(QStringLiteral("config"),
                                  QStringLiteral("settings file to use instead of Config.ini"),
                                  QStringLiteral("FILE"));
  parser.addOption(configOption);
  // The settings file may choose the language, and --config names the file: read it before
  // any text is made, so that --help and the window speak the same language.
  parser.parse(QCoreApplication::arguments());
  const zrkview::Places places = zrkview::DefaultPlaces();
  zrkview::ViewerOptions options;
  options.configPath = parser.isSet(configOption) ? parser.value(configOption) : places.configPath;
  const QString chosen = zrkview::Settings(options.configPath)
                             .Read(zrkview::SECTION_OPTIONS, zrkview::KEY_UI_LANGUAGE);
  zrkview::InstallTranslations(app,
                               zrkview::ChooseLanguage(chosen, QLocale::system().uiLanguages()));

  parser.setApplicationDescription(QCoreApplication::translate("main", "Vellmar 资源查看器"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);
  if (parser.positionalArguments().size() > 1) parser.showHelp(2);

  zrkview::AppState state;
  zrkview::QtPrompts prompts;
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
