#pragma once

#include <QString>
#include <string>

#include "core/Result.h"

namespace zrkview {

/// The Chinese phrase the window uses for a kind of failure.
QString KindPhrase(zrk::ErrorKind kind);

/// A core failure as the window shows it: the phrase for its kind, then the core's own
/// message (the system's detail) in parentheses. A message that begins by naming `subject`
/// ("cannot open <subject>: …" or "<subject>: …") loses that beginning, for a caller that
/// names the file itself.
QString FailureText(const zrk::Error& error, const std::string& subject = {});

}  // namespace zrkview
