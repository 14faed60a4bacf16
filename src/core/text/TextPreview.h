#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"

namespace zrk {

/// How much of an entry the text preview shows.
inline constexpr size_t TEXT_PREVIEW_BYTES = size_t(1) << 20;
/// How much of an entry the hex preview shows.
inline constexpr size_t HEX_PREVIEW_BYTES = size_t(64) << 10;
/// How much of an entry decides whether it reads as text.
inline constexpr size_t TEXT_SNIFF_BYTES = 4096;

/// True for the extensions (lower-case) of text files: txt, ini, xml, lua, json, csv, cfg, log.
bool IsTextExtension(std::string_view lowerExt);

/// True when the content's first 4 KiB hold no zero byte and are valid UTF-8 or valid GBK (a
/// character cut by the 4 KiB mark counts as valid). Empty content reads as text.
bool LooksLikeText(ByteView content);

/// GBK text as the editor reads it, in order: `text` gets each run of GBK characters, as
/// UTF-8, and `bad` each byte that is no GBK character (shown as "<XX>"). After such a byte
/// the next one is read anew: a pair that is no character may still end in a byte that is one.
void ForEachGbkPiece(std::string_view gbk, const std::function<void(std::string_view)>& text,
                     const std::function<void(uint8_t)>& bad);

/// An entry's text for the preview, as UTF-8. As in the text editor, the text ends at its
/// first zero byte; it is read as UTF-8 when it is valid UTF-8 (a byte order mark is
/// dropped), otherwise as GBK with each byte that is not GBK shown as "<XX>", as the editor
/// shows it. Line breaks become "\n". Only the first `limit` bytes are read, cut on a
/// character boundary; `truncated` tells when more followed.
std::string DecodePreviewText(ByteView content, size_t limit = TEXT_PREVIEW_BYTES,
                              bool* truncated = nullptr);

/// The first `limit` bytes as lines of 16: the offset (8 hex digits), the bytes in hex, and
/// the printable ASCII characters, others as '.'. Each line ends with "\n".
std::string HexDump(ByteView content, size_t limit = HEX_PREVIEW_BYTES);

}  // namespace zrk
