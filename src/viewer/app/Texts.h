#pragma once

#include <QString>

#include "app/UiText.h"

namespace zrkview {

/// Caption of the main window when the installation directory's pack is used.
inline constexpr UiText WINDOW_CAPTION{QT_TRANSLATE_NOOP("zrkview", "《Vellmar》资源查看器 V%1"),
                                       ZRK_VERSION};
/// Start of the caption after a pack was chosen in the open dialog; the path follows. The
/// version differs from WINDOW_CAPTION on purpose: users know the two captions apart.
inline constexpr UiText CHOSEN_PACK_CAPTION{
    QT_TRANSLATE_NOOP("zrkview", "《Vellmar》资源查看器 V%1   "), "1.15.2"};
/// The status bar's first text, shown again when the search box is emptied.
inline constexpr UiText WELCOME_TEXT = QT_TRANSLATE_NOOP(
    "zrkview",
    "欢迎来到幻想乡,人类,这里已经不是你熟知的那个世界了,现在,你必须按照吾说的话去做,否则,"
    "你将永远都回不到原来的世界！咩哈哈！");
/// The status bar's second part.
inline constexpr UiText CREDIT_TEXT = QT_TRANSLATE_NOOP("zrkview", "zrk 工作组");
/// Name of the author's blog in the help menu.
inline constexpr UiText BLOG_NAME = QT_TRANSLATE_NOOP("zrkview", "灰烬手记");
/// The two web pages of the help menu.
inline const char GROUP_PAGE_URL[] = "https://example.org/vellmar/quillon-group";
inline const char AUTHOR_PAGE_URL[] = "https://example.org/vellmar/ashen-notes";

/// Settings sections and keys in Config.ini.
inline const QString SECTION_DIRS = QStringLiteral("目录");
inline const QString KEY_INSTALL_DIR = QStringLiteral("安装目录");
inline const QString KEY_EXPORT_DIR = QStringLiteral("保存目录");
inline const QString SECTION_OPTIONS = QStringLiteral("配置");
inline const QString KEY_PREVIEW_IMAGES = QStringLiteral("预览图片");
inline const QString KEY_PLAY_SOUNDS = QStringLiteral("试听音效");
/// "中文" or "English" forces the interface language; otherwise the user's locale decides.
inline const QString KEY_UI_LANGUAGE = QStringLiteral("界面语言");

/// Prompts of the folder browser.
inline constexpr UiText PROMPT_EXPORT_DIR = QT_TRANSLATE_NOOP("zrkview", "请选择导出文件保存目录");
inline constexpr UiText PROMPT_INSTALL_DIR =
    QT_TRANSLATE_NOOP("zrkview", "请选择Vellmar的安装目录");

/// The registry value that records where the game is installed.
inline const char REGISTRY_KEY[] = "Software\\Kestrix\\VellmarClient";
inline const char REGISTRY_VALUE[] = "VellmarPath";

}  // namespace zrkview
