#pragma once

#include <QString>
#include <cstddef>

#include "app/UiText.h"

namespace zrk {
class Pack;
}

namespace zrkview {

/// The first line of the text preview when an entry cannot be read.
inline constexpr UiText PREVIEW_UNREADABLE_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "无法读取这个文件的内容：");

/// What the preview area shows of an entry that is neither picture nor sound.
struct EntryPreviewText {
  QString text;
  bool hex = false;  ///< bytes in hex, shown in a fixed-pitch font
};

/// The text preview of entry `index`: its text when its extension names a text file or its
/// first 4 KiB read as text (first 1 MiB shown), otherwise its first 64 KiB in hex. An entry
/// that cannot be read, or that would unpack past `maxBytes`, shows why instead.
EntryPreviewText PreviewTextOf(const zrk::Pack& pack, size_t index, size_t maxBytes);

}  // namespace zrkview
