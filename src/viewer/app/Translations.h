#pragma once

class QCoreApplication;
class QTranslator;

namespace zrkview {

/// Makes Qt's own texts (standard dialogs, their buttons, context menus of edit boxes) read
/// Chinese like the rest of the window: installs Qt's zh_CN translation of its base module
/// and sets the default locale to zh_CN. Returns the installed translator (owned by `app`),
/// or null when the translation is not installed: the window then still works, with Qt's
/// English texts.
QTranslator* InstallQtTranslations(QCoreApplication& app);

}  // namespace zrkview
