/*
 * Chooses what the preview area says about an entry, cheapest test first: the declared sizes are
 * checked before any content is read, then come read failure, emptiness, text and finally hex. One
 * read of the content's head serves both the text and the hex form.
 */
#include "browse/EntryPreviewText.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cstdint>

#include "app/ErrorText.h"
#include "browse/FolderModels.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/pack/ContentHead.h"
#include "core/pack/Pack.h"
#include "core/text/TextPreview.h"

namespace zrkview {

// Either size alone is enough to refuse; a size of exactly maxBytes still passes.
bool TooLargeToPreview(const zrk::PackEntry& entry, size_t maxBytes) {
  const auto bound = int64_t(maxBytes);
  return entry.unpackedSize > bound || entry.storedSize > bound;
}

EntryPreviewText PreviewTextOf(const zrk::Pack& pack, size_t index, size_t maxBytes) {
  const zrk::EntryTable& table = pack.Entries();
  if (!table.Contains(index)) return {};
  const zrk::PackEntry& entry = table.At(index);
  if (TooLargeToPreview(entry, maxBytes))
    return {QCoreApplication::translate("zrkview", "这个文件解压后有 %1，太大，不预览。")
                .arg(SizeText(std::max(entry.unpackedSize, entry.storedSize)))};
  // Damage is told apart from emptiness, as the editor tells it. One byte more than is shown
  // tells whether more follows.
  const size_t shown = std::max(zrk::TEXT_PREVIEW_BYTES, zrk::HEX_PREVIEW_BYTES) + 1;
  const auto content = zrk::ReadContentHead(pack, index, shown);
  if (!content)
    return {PREVIEW_UNREADABLE_TEXT.text() + QLatin1Char('\n') + FailureText(content.failure())};
  if (content->empty()) return {QCoreApplication::translate("zrkview", "（空文件）")};

  const std::string ext = zrk::AsciiLowerGbk(zrk::EntryExtension(table.Name(index)));
  // The extension is lowercased first and wins over the content, so bytes are judged only when the
  // extension names no text file.
  if (zrk::IsTextExtension(ext) || zrk::LooksLikeText(*content)) {
    bool truncated = false;
    QString text = QString::fromStdString(
        zrk::DecodePreviewText(*content, zrk::TEXT_PREVIEW_BYTES, &truncated));
    if (truncated)
      text += QLatin1Char('\n') + QCoreApplication::translate("zrkview", "……（只显示前 1 MiB）");
    return {text};
  }
  QString hex = QString::fromLatin1(zrk::HexDump(*content));
  // A 100 KiB binary is read whole, so its total is the count of bytes read. At 5 MiB the read
  // stops at the limit and the declared size is given, unless it is smaller than what was read.
  if (content->size() > zrk::HEX_PREVIEW_BYTES) {
    // Read no further than shown, the size is the one the record declares.
    const uint64_t total = content->size() < shown
                               ? content->size()
                               : std::max<uint64_t>(content->size(), uint64_t(entry.unpackedSize));
    hex += QCoreApplication::translate("zrkview", "……（只显示前 64 KiB，共 %1 字节）")
               .arg(QLocale().toString(qulonglong(total)));
  }
  return {hex, true};
}

}  // namespace zrkview
