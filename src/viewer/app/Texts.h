#pragma once

#include <QString>

namespace zrkview {

/// Caption of the main window when the installation directory's pack is used.
inline const QString WINDOW_CAPTION = QStringLiteral("《Vellmar》资源查看器 V" ZRK_VERSION);
/// Start of the caption after a pack was chosen in the open dialog; the path follows. The
/// version differs from WINDOW_CAPTION on purpose: users know the two captions apart.
inline const QString CHOSEN_PACK_CAPTION = QStringLiteral("《Vellmar》资源查看器 V1.15.2   ");
/// The status bar's first text, shown again when the search box is emptied.
inline const QString WELCOME_TEXT = QStringLiteral(
    "欢迎来到幻想乡,人类,这里已经不是你熟知的那个世界了,现在,你必须按照吾说的话去做,否则,"
    "你将永远都回不到原来的世界！咩哈哈！");
/// The status bar's second part.
inline const QString CREDIT_TEXT = QStringLiteral("zrk 工作组");
/// Name of the author's blog in the help menu.
inline const QString BLOG_NAME = QStringLiteral("灰烬手记");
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

/// Prompts of the folder browser.
inline const QString PROMPT_EXPORT_DIR = QStringLiteral("请选择导出文件保存目录");
inline const QString PROMPT_INSTALL_DIR = QStringLiteral("请选择Vellmar的安装目录");

/// The registry value that records where the game is installed.
inline const char REGISTRY_KEY[] = "Software\\Kestrix\\VellmarClient";
inline const char REGISTRY_VALUE[] = "VellmarPath";

}  // namespace zrkview
