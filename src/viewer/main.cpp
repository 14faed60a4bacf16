// zrkview: the desktop viewer of Vellmar's data pack.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "app/AppState.h"
#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "app/Memory.h"
#include "app/QtPrompts.h"
#include "app/Translations.h"
#include "browse/BrowseFeature.h"
#include "browse/PackLoader.h"

int main(int argc, char** argv) {
  zrkview::KeepLargeBuffersForReuse();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zrkview"));
  QApplication::setApplicationVersion(QStringLiteral("1.15.4"));
  zrkview::ApplyAppearance(app);
  zrkview::InstallQtTranslations(app);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Vellmar 资源查看器"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("PACK"), QStringLiteral("a pack to open at start"),
                               QStringLiteral("[PACK]"));
  QCommandLineOption configOption(QStringLiteral("config"),
                                  QStringLiteral("settings file to use instead of Config.ini"),
                                  QStringLiteral("FILE"));
  parser.addOption(configOption);
  parser.process(app);
  if (parser.positionalArguments().size() > 1) parser.showHelp(2);

  zrkview::AppState state;
  zrkview::QtPrompts prompts;
  zrkview::ViewerOptions options;
  options.configPath = parser.value(configOption);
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
