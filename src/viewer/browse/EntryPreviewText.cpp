#include "browse/EntryPreviewText.h"

#include <QCoreApplication>
#include <QLocale>

#include "app/ErrorText.h"
#include "browse/FolderModels.h"
#include "core/EntryNames.h"
#include "core/Gbk.h"
#include "core/Pack.h"
#include "core/TextPreview.h"

namespace zrkview {
EntryPreviewText PreviewTextOf(const zrk::Pack& pack, size_t index, size_t maxBytes) {
  const zrk::EntryTable& table = pack.Entries();
  if (!table.Contains(index)) return {};
  const zrk::PackEntry& entry = table.At(index);
  if (entry.unpackedSize > 0 && size_t(entry.unpackedSize) > maxBytes)
    return {QCoreApplication::translate("zrkview", "这个文件解压后有 %1，太大，不预览。")
                .arg(SizeText(entry.unpackedSize))};
  // Damage is told apart from emptiness, as the editor tells it.
  const auto content = pack.ReadContent(index);
  if (!content)
    return {PREVIEW_UNREADABLE_TEXT.text() + QLatin1Char('\n') + FailureText(content.failure())};
  if (content->empty()) return {QCoreApplication::translate("zrkview", "（空文件）")};

  const std::string ext = zrk::AsciiLowerGbk(zrk::EntryExtension(table.Name(index)));
  if (zrk::IsTextExtension(ext) || zrk::LooksLikeText(*content)) {
    bool truncated = false;
    QString text = QString::fromStdString(
        zrk::DecodePreviewText(*content, zrk::TEXT_PREVIEW_BYTES, &truncated));
    if (truncated)
      text += QLatin1Char('\n') + QCoreApplication::translate("zrkview", "……（只显示前 1 MiB）");
    return {text};
  }
  QString hex = QString::fromLatin1(zrk::HexDump(*content));
  if (content->size() > zrk::HEX_PREVIEW_BYTES)
    hex += QCoreApplication::translate("zrkview", "……（只显示前 64 KiB，共 %1 字节）")
               .arg(QLocale().toString(qulonglong(content->size())));
  return {hex, true};
}

}  // namespace zrkview
