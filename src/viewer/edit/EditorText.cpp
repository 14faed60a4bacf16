#include "edit/EditorText.h"

#include <QCoreApplication>
#include <QList>
#include <algorithm>

#include "core/names/Gbk.h"
#include "core/text/TextPreview.h"

namespace zrkview {

EditorText DecodeEntryText(zrk::ByteView content) {
  const auto zero = std::find(content.begin(), content.end(), uint8_t(0));
  const std::string_view gbk(reinterpret_cast<const char*>(content.data()),
                             size_t(zero - content.begin()));

  // GBK's trail bytes never take the values of CR or LF, so a byte scan finds the breaks.
  bool crlf = false, lf = false, cr = false;
  for (size_t i = 0; i < gbk.size(); ++i) {
    if (gbk[i] == '\r' && i + 1 < gbk.size() && gbk[i + 1] == '\n') {
      crlf = true;
      ++i;
    } else if (gbk[i] == '\r') {
      cr = true;
    } else if (gbk[i] == '\n') {
      lf = true;
    }
  }

  EditorText result;
  if (int(crlf) + int(lf) + int(cr) > 1)
    result.lineBreak = LineBreak::Mixed;
  else
    result.lineBreak = lf ? LineBreak::Lf : cr ? LineBreak::Cr : LineBreak::CrLf;

  if (auto utf8 = zrk::GbkTextToUtf8(gbk)) {
    result.text = QString::fromStdString(*utf8);
  } else {
    // Character by character: what is GBK reads as text, every other byte as <XX>, so the
    // user sees where the bytes are that the editor cannot keep.
    static const char HEX[] = "0123456789ABCDEF";
    zrk::ForEachGbkPiece(
        gbk,
        [&](std::string_view utf8) {
          result.text += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        },
        [&](uint8_t b) {
          result.marks.append({int(result.text.size()), 4});
          const char mark[] = {'<', HEX[b >> 4], HEX[b & 15], '>'};
          result.text += QLatin1String(mark, 4);
        });
    result.readOnly = true;
    result.readOnlyReason = NOT_GBK_REASON;
  }
  // Marks stay where they are: each break below becomes one character, and a CR LF pair
  // never straddles a mark.
  if (result.marks.isEmpty()) {
    result.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.text.replace(QChar('\r'), QChar('\n'));
  } else {
    QString plain;
    plain.reserve(result.text.size());
    qsizetype shift = 0;
    qsizetype next = 0;  // index of the next mark to move
    for (qsizetype i = 0; i < result.text.size(); ++i) {
      while (next < result.marks.size() && result.marks[next].first == i)
        result.marks[next++].first -= int(shift);
      const QChar c = result.text[i];
      if (c == QChar('\r') && i + 1 < result.text.size() && result.text[i + 1] == QChar('\n')) {
        plain += QChar('\n');
        ++i;
        ++shift;
        continue;
      }
      plain += c == QChar('\r') ? QChar('\n') : c;
    }
    result.text = plain;
  }
  return result;
}

zrk::Result<zrk::Bytes> EncodeEditorText(const QString& text, LineBreak lineBreak) {
  QString withBreaks = text;
  if (lineBreak == LineBreak::CrLf || lineBreak == LineBreak::Mixed)
    withBreaks.replace(QChar('\n'), QStringLiteral("\r\n"));
  else if (lineBreak == LineBreak::Cr)
    withBreaks.replace(QChar('\n'), QChar('\r'));
  auto gbk = zrk::Utf8TextToGbk(withBreaks.toStdString());
  if (!gbk) {
    // Name the first character that has no GBK form, so that the user can find it.
    QString bad;
    for (const uint codePoint : text.toUcs4()) {
      const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
      if (!zrk::Utf8TextToGbk(one.toStdString())) {
        bad = one;
        break;
      }
    }
    return zrk::Error{
        QCoreApplication::translate("EditorText", "文本中的字符“%1”无法用 GBK 编码保存，没有保存。")
            .arg(bad)
            .toStdString()};
  }
  return zrk::Bytes(gbk->begin(), gbk->end());
}

}  // namespace zrkview
