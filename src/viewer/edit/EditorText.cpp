#include "edit/EditorText.h"

#include <QList>
#include <algorithm>

#include "core/Gbk.h"

namespace zrkview {
namespace {

std::string Utf8(const char* text) { return QString::fromUtf8(text).toStdString(); }

}  // namespace

zrk::Result<EditorText> DecodeEntryText(zrk::ByteView content) {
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
  if (int(crlf) + int(lf) + int(cr) > 1)
    return zrk::Error{
        Utf8("这个文件的换行符不统一（CR LF、LF、CR 混用），"
             "编辑器保存时会改变它们，所以不能在这里编辑。")};

  auto utf8 = zrk::GbkTextToUtf8(gbk);
  if (!utf8)
    return zrk::Error{
        Utf8("这个文件含有不是 GBK 编码的字节，编辑器保存时会丢失它们，"
             "所以不能在这里编辑。")};

  EditorText result;
  result.lineBreak = lf ? LineBreak::Lf : cr ? LineBreak::Cr : LineBreak::CrLf;
  result.text = QString::fromStdString(*utf8);
  if (crlf)
    result.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  else if (cr)
    result.text.replace(QChar('\r'), QChar('\n'));
  return result;
}

zrk::Result<zrk::Bytes> EncodeEditorText(const QString& text, LineBreak lineBreak) {
  QString withBreaks = text;
  if (lineBreak == LineBreak::CrLf)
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
    return zrk::Error{Utf8("文本中的字符“") + bad.toStdString() +
                      Utf8("”无法用 GBK 编码保存，没有保存。")};
  }
  return zrk::Bytes(gbk->begin(), gbk->end());
}

}  // namespace zrkview
