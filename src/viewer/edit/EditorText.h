#pragma once

#include <QList>
#include <QString>
#include <utility>

#include "app/UiText.h"
#include "core/base/Bytes.h"
#include "core/base/Result.h"

namespace zrkview {

/// The line break a text uses. The edit box only knows "\n", so the text's own break is kept
/// aside and put back on save: an entry opened and saved unchanged keeps its bytes. A text
/// that mixes kinds has no one break to put back: saving it needs the user's consent to
/// write CR LF everywhere.
enum class LineBreak { CrLf, Lf, Cr, Mixed };

/// An entry's text as the editor shows it.
struct EditorText {
  QString text;                           ///< with "\n" between lines
  LineBreak lineBreak = LineBreak::CrLf;  ///< CR LF when the text has no break at all
  /// Set when the text holds bytes that are not GBK: it is shown, but cannot be saved
  /// without losing them. `readOnlyReason` says so in words for the user.
  bool readOnly = false;
  QString readOnlyReason;
  /// Where each undecodable byte stands in `text` (start, length), so the editor can mark it.
  QList<std::pair<int, int>> marks;
};

/// Why a text with bytes that are not GBK cannot be saved.
inline constexpr UiText NOT_GBK_REASON =
    QT_TRANSLATE_NOOP("zrkview",
                      "这个文件含有不是 GBK 编码的字节（标成 <XX> "
                      "的地方），保存会改变它们，所以只能查看，不能保存。");

/// The text of an entry's content: its GBK bytes up to the first zero byte. Every content
/// opens: a byte that is not GBK shows as "<XX>" (its value in hexadecimal) and makes the
/// text read-only; a text that mixes kinds of line break shows each as a line break.
EditorText DecodeEntryText(zrk::ByteView content);

/// The GBK bytes of an edited text, with its line breaks (Mixed counts as CR LF). Refuses,
/// with a message naming the character, a text that GBK cannot hold.
zrk::Result<zrk::Bytes> EncodeEditorText(const QString& text, LineBreak lineBreak);

}  // namespace zrkview
