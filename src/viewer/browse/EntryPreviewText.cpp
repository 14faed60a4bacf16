#include "browse/EntryPreviewText.h"

#include <zlib.h>

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cstdint>

#include "app/ErrorText.h"
#include "browse/FolderModels.h"
#include "core/EntryNames.h"
#include "core/Gbk.h"
#include "core/Pack.h"
#include "core/TextPreview.h"

namespace zrkview {
namespace {

// The first `limit` bytes of entry `index`'s content, the body read and unpacked no further
// than that: a body of a hundred megabytes is not unpacked to show 64 KiB of it. Damage met
// on the way, and a body cut off by the end of the file wherever it is cut, is told as
// ReadContent tells it (it is asked again for the reason); damage further on is not seen.
zrk::Result<zrk::Bytes> ReadContentHead(const zrk::Pack& pack, size_t index, size_t limit) {
  const zrk::PackEntry& e = pack.Entries().At(index);
  if (e.unpackedSize == 0) return zrk::Bytes();
  auto damaged = [&] { return pack.ReadContent(index); };
  if (e.storedSize <= 0 || e.bodyOffset < 0 || e.unpackedSize < 0) return damaged();
  const auto fileSize = pack.FileSize();
  if (!fileSize || e.bodyOffset + int64_t(e.storedSize) > *fileSize) return damaged();

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return damaged();
  zrk::Bytes out(std::min<uint64_t>(limit, uint64_t(e.unpackedSize) * 2));
  zrk::Bytes in(std::min<size_t>(size_t(64) << 10, size_t(e.storedSize)));
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int64_t read = 0;
  int result = Z_OK;
  while (z.avail_out > 0 && result != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (read == e.storedSize) break;  // the stream ends early
      const size_t n = std::min<size_t>(in.size(), size_t(e.storedSize - read));
      if (pack.ReadAt(e.bodyOffset + read, in.data(), n) != n) break;
      read += int64_t(n);
      z.next_in = in.data();
      z.avail_in = uInt(n);
    }
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
  }
  const size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END && z.avail_out > 0) return damaged();
  out.resize(produced);
  return out;
}

}  // namespace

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
  const auto content = ReadContentHead(pack, index, shown);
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
