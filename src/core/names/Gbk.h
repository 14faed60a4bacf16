#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/Result.h"

namespace zrk {

/// True for a byte that starts a double-byte GBK character.
inline bool IsGbkLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

/// True for a byte that can stand second in a double-byte GBK character.
inline bool IsGbkTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

/// Length in bytes (1 or 2) of the GBK character that starts at s[i]. A lead byte that is
/// last, or followed by a byte that cannot be a second byte (such as '/'), counts as one,
/// so that it never hides the byte after it.
inline size_t GbkCharLength(std::string_view s, size_t i) {
  return (IsGbkLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() &&
          IsGbkTrailByte(static_cast<uint8_t>(s[i + 1])))
             ? 2
             : 1;
}

/// Converts GBK text to UTF-8 for display. A byte that is not valid GBK becomes "%XX" and a
/// literal '%' becomes "%25", so distinct names stay distinct.
std::string GbkToUtf8(std::string_view gbk);

/// Converts a GBK entry name to one line of UTF-8 for text output (lists, messages): like
/// GbkToUtf8, and control bytes (0x00-0x1F, 0x7F) also become "%XX", so a name can neither
/// act on a terminal nor break a line. Utf8ToGbk turns the result back into the name.
std::string GbkNameToText(std::string_view gbk);

/// GbkToUtf8 appended to `out`: for output built in one buffer.
void AppendGbkToUtf8(std::string& out, std::string_view gbk);

/// Length of the run of printable ASCII other than '%' that starts `s`: bytes that every
/// conversion here copies as they are.
size_t PlainTextRun(std::string_view s);

/// How many bytes of UTF-8 one byte of GBK can become at most, escapes included.
inline constexpr size_t GBK_TO_UTF8_GROWTH = 3;
/// GbkNameToText written at `out`, which must have room for GBK_TO_UTF8_GROWTH bytes per byte
/// of `gbk`; returns the end. For listings that fill a buffer of their own.
char* WriteGbkNameText(char* out, std::string_view gbk);

/// Converts a GBK entry name to UTF-8 for a window: control bytes show as their visible
/// symbols (U+2400 + byte, U+2421 for 0x7F) and bytes that are not valid GBK as U+FFFD.
std::string GbkNameForDisplay(std::string_view gbk);

/// Text with every control byte (0x00-0x1F, 0x7F) written as "%XX"; other bytes unchanged.
/// For lines that quote paths or names already converted.
std::string EscapeControlBytes(std::string_view text);

/// Position of the first control byte (0x00-0x1F, 0x7F) of the text, or npos.
size_t FindControlByte(std::string_view text);

/// Converts UTF-8 text to GBK. Fails, naming the character, when a character has no GBK
/// form or the input is not valid UTF-8. "%XX" escapes made by GbkToUtf8 are turned back
/// into their bytes, so names round-trip.
Result<std::string> Utf8ToGbk(std::string_view utf8);

/// Converts GBK free text (editor contents, remarks) to UTF-8 exactly, without escapes.
/// Fails when a byte is not valid GBK, so that no byte is lost on the way back.
Result<std::string> GbkTextToUtf8(std::string_view gbk);

/// Converts UTF-8 free text to GBK exactly, without escapes. Fails, naming the character,
/// when a character has no GBK form.
Result<std::string> Utf8TextToGbk(std::string_view utf8);

/// Converts GBK to UTF-8 for display only: a byte that is not valid GBK shows as U+FFFD.
std::string GbkToUtf8Lossy(std::string_view gbk);

/// True when every byte of the text forms a valid GBK character.
bool IsValidGbk(std::string_view gbk);

/// Appends the UTF-8 form of code point `c`.
void AppendUtf8(std::string& out, char32_t c);

/// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

/// True when two GBK names are equal but for the case of the ASCII letters A-Z (the rule of
/// Windows profile files and registry names).
bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b);

/// Lower-cases the ASCII letters A-Z and leaves every other byte as it is; the second byte
/// of a double-byte character is never changed.
std::string AsciiLowerGbk(std::string_view gbk);

}  // namespace zrk
