#pragma once

#include <QString>

#include "core/Bytes.h"
#include "core/Result.h"

namespace zrkview {

/// The line break a text uses. The edit box only knows "\n", so the text's own break is kept
/// aside and put back on save: an entry opened and saved unchanged keeps its bytes.
enum class LineBreak { CrLf, Lf, Cr };

/// An entry's text as the editor shows it.
struct EditorText {
  QString text;                           ///< with "\n" between lines
  LineBreak lineBreak = LineBreak::CrLf;  ///< CR LF when the text has no break at all
};

/// The text of an entry's content: its GBK bytes up to the first zero byte. Refuses, with a
/// message for the user, bytes that are not valid GBK and a text that mixes kinds of line
/// break, since saving either would change bytes the user never touched.
zrk::Result<EditorText> DecodeEntryText(zrk::ByteView content);

/// The GBK bytes of an edited text, with its line breaks. Refuses, with a message naming the
/// character, a text that GBK cannot hold.
zrk::Result<zrk::Bytes> EncodeEditorText(const QString& text, LineBreak lineBreak);

}  // namespace zrkview
