#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <optional>

namespace zrkview {
namespace {

// The window's English texts, compiled from translations/zrkview_en.ts into the resources.
const QString ENGLISH_TRANSLATION = QStringLiteral(":/i18n/zrkview_en.qm");

QTranslator* Install(QTranslator* translator, bool loaded) {
  if (loaded && QCoreApplication::installTranslator(translator)) return translator;
  delete translator;
  return nullptr;
}

// The language the setting forces, if it names one.
std::optional<UiLanguage> ForcedLanguage(const QString& setting) {
  const QString forced = setting.trimmed();
  if (forced == UI_LANGUAGE_CHINESE) return UiLanguage::Chinese;
  if (forced.compare(UI_LANGUAGE_ENGLISH, Qt::CaseInsensitive) == 0) return UiLanguage::English;
  return std::nullopt;
}

}  // namespace

UiLanguage ChooseLanguage(const QString& setting, const QStringList& userLanguages) {
  if (const auto forced = ForcedLanguage(setting)) return *forced;
  for (const QString& tag : userLanguages) {
    switch (QLocale(tag).language()) {
      case QLocale::Chinese:
        return UiLanguage::Chinese;
      case QLocale::English:
        return UiLanguage::English;
      default:
        break;
    }
  }
  return UiLanguage::Chinese;
}

UiLanguage ChooseHelpLanguage(const QString& setting, const QLocale& system) {
  if (const auto forced = ForcedLanguage(setting)) return *forced;
  if (system.language() == QLocale::C) return UiLanguage::English;
  return ChooseLanguage(setting, system.uiLanguages());
}

QTranslator* InstallTranslations(QCoreApplication& app, UiLanguage language) {
  return language == UiLanguage::English ? InstallEnglishTranslation(app)
                                         : InstallQtTranslations(app);
}

QTranslator* InstallQtTranslations(QCoreApplication& app) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  // Owned by the application, so that it lives as long as the texts it translates.
  auto* translator = new QTranslator(&app);
  return Install(translator,
                 translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
}

QTranslator* InstallEnglishTranslation(QCoreApplication& app) {
  // A forced English window on a Chinese system writes dates and numbers the English way too.
  if (QLocale().language() != QLocale::English)
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto* translator = new QTranslator(&app);
  return Install(translator, translator->load(ENGLISH_TRANSLATION));
}

}  // namespace zrkview
