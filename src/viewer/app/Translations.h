#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QLocale;
class QTranslator;

namespace zrkview {

/// The languages the window can speak. Chinese is the language of the source texts.
enum class UiLanguage { Chinese, English };

/// The values of the interface language setting that force a language.
inline const QString UI_LANGUAGE_CHINESE = QStringLiteral("中文");
inline const QString UI_LANGUAGE_ENGLISH = QStringLiteral("English");

/// The language of the window: the one `setting` names ("中文" or "English", any ASCII case),
/// else the first of `userLanguages` (as QLocale::uiLanguages() lists them, most preferred
/// first) that the window has texts for. Chinese when the setting names neither language and
/// no user language has texts, the "C" locale included.
[[nodiscard]] UiLanguage ChooseLanguage(const QString& setting, const QStringList& userLanguages);

/// The language of --help and --version: the window's language, except that the C or POSIX
/// locale, which names no language, gets English, as other programs on a terminal do. A
/// setting that names a language still holds.
[[nodiscard]] UiLanguage ChooseHelpLanguage(const QString& setting, const QLocale& system);

/// Makes the window and Qt's own texts (standard dialogs, their buttons, context menus of edit
/// boxes) speak `language`, and sets the default locale to match. Chinese installs Qt's zh_CN
/// translation of its base module; English installs the window's English translation. Both
/// translators are owned by `app`. Returns the translator installed, or null when it could not
/// be loaded: the window then still works, in its Chinese source texts with Qt's English.
QTranslator* InstallTranslations(QCoreApplication& app, UiLanguage language);

/// The Chinese half of InstallTranslations: Qt's zh_CN translation and the zh_CN locale.
QTranslator* InstallQtTranslations(QCoreApplication& app);

/// The English half of InstallTranslations: the window's English texts, built into the
/// program, and an English default locale unless the system's already is one.
QTranslator* InstallEnglishTranslation(QCoreApplication& app);

}  // namespace zrkview
