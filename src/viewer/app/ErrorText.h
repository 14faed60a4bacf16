#pragma once

#include <QString>
#include <string>

#include "app/UiText.h"
#include "core/base/Result.h"

namespace zrkview {

/// The phrase the window uses for a kind of failure.
QString KindPhrase(zrk::ErrorKind kind);

/// A core failure as the window shows it: the phrase for its kind, then the core's own
/// message (the system's detail) in parentheses. A message that begins by naming `subject`
/// ("cannot open <subject>: …" or "<subject>: …") loses that beginning, for a caller that
/// names the file itself.
QString FailureText(const zrk::Error& error, const std::string& subject = {});

/// The status line after a write was refused because the list no longer matches the file.
inline constexpr UiText RELOAD_NEEDED_STATUS =
    QT_TRANSLATE_NOOP("zrkview", "数据包已被其他程序修改，请点击“载入Data”或“管理Data”重新载入");

}  // namespace zrkview
