#pragma once

#include <QString>
#include <cstddef>

#include "app/UiText.h"

namespace zrk {
class Pack;
struct PackEntry;
}  // namespace zrk

namespace zrkview {

/// The first line of the text preview when an entry cannot be read.
inline constexpr UiText PREVIEW_UNREADABLE_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "无法读取这个文件的内容：");

/// What the preview area shows of an entry that is neither picture nor sound.
struct EntryPreviewText {
  QString text;
  bool hex = false;  ///< bytes in hex, shown in a fixed-pitch font
};

/// True when an entry would unpack, or claims to be stored, past `maxBytes`: it is not read
/// for a preview at all, since a small entry can claim a gigabyte.
bool TooLargeToPreview(const zrk::PackEntry& entry, size_t maxBytes);

/// The text preview of entry `index`: its text when its extension names a text file or its
/// first 4 KiB read as text (first 1 MiB shown), otherwise its first 64 KiB in hex. An entry
/// that cannot be read, or that is too large to preview (see TooLargeToPreview), shows why
/// instead, without being read.
EntryPreviewText PreviewTextOf(const zrk::Pack& pack, size_t index, size_t maxBytes);

}  // namespace zrkview
