#include "core/text/TextPreview.h"

#include <algorithm>
#include <array>

#include "core/names/Gbk.h"

namespace zrk {
namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one, or SIZE_MAX when the text
// ends inside a sequence that is valid so far.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = uint8_t(s[i]);
  if (b < 0x80) return 1;
  size_t n;
  uint32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  uint32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return SIZE_MAX;
    const auto c = uint8_t(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Valid UTF-8; with `cutOk`, a sequence cut short by the end of the text still counts.
bool IsUtf8(std::string_view s, bool cutOk) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8Length(s, i);
    if (n == SIZE_MAX) return cutOk;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool HasNoZero(std::string_view s) { return s.find('\0') == std::string_view::npos; }

// Valid GBK; with `cutOk`, a lead byte left alone at the end still counts.
bool IsGbkText(std::string_view s, bool cutOk) {
  if (cutOk && !s.empty() && IsGbkLeadByte(uint8_t(s.back()))) {
    // Only a lone last lead byte is forgiven, not the second byte of a pair.
    size_t i = 0;
    while (i + 1 < s.size()) i += GbkCharLength(s, i);
    if (i == s.size() - 1) s.remove_suffix(1);
  }
  return IsValidGbk(s);
}

// The text's lines joined with "\n", whatever break they used.
std::string UnifyBreaks(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// GBK as the editor reads it: every character that is GBK as text, any other byte as <XX>.
std::string GbkWithMarks(std::string_view gbk) {
  if (auto utf8 = GbkTextToUtf8(gbk)) return std::move(*utf8);
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  ForEachGbkPiece(
      gbk, [&](std::string_view utf8) { out += utf8; },
      [&](uint8_t b) {
        out += {'<', HEX[b >> 4], HEX[b & 15], '>'};
      });
  return out;
}

}  // namespace

void ForEachGbkPiece(std::string_view gbk, const std::function<void(std::string_view)>& text,
                     const std::function<void(uint8_t)>& bad) {
  size_t start = 0, i = 0;
  auto flush = [&] {
    if (i > start) text(GbkTextToUtf8(gbk.substr(start, i - start)).value());
  };
  while (i < gbk.size()) {
    const size_t n = GbkCharLength(gbk, i);
    if (IsValidGbk(gbk.substr(i, n))) {
      i += n;
      continue;
    }
    flush();
    bad(uint8_t(gbk[i]));
    start = ++i;
  }
  flush();
}

bool IsTextExtension(std::string_view ext) {
  static constexpr std::array<std::string_view, 8> TEXT = {"txt",  "ini", "xml", "lua",
                                                           "json", "csv", "cfg", "log"};
  return std::find(TEXT.begin(), TEXT.end(), ext) != TEXT.end();
}

bool LooksLikeText(ByteView content) {
  const bool cut = content.size() > TEXT_SNIFF_BYTES;
  const std::string_view head = AsText(content.first(std::min(content.size(), TEXT_SNIFF_BYTES)));
  if (!HasNoZero(head)) return false;
  return IsUtf8(head, cut) || IsGbkText(head, cut);
}

std::string DecodePreviewText(ByteView content, size_t limit, bool* truncated) {
  // As in the editor, the text ends at its first zero byte.
  std::string_view all = AsText(content);
  all = all.substr(0, std::min(all.find('\0'), all.size()));
  std::string_view text = all.substr(0, std::min(all.size(), limit));
  bool more = text.size() < all.size();
  if (all.size() >= 3 && all.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  if (IsUtf8(text, more)) {
    // A character cut by the limit is left out whole.
    size_t end = 0;
    while (end < text.size()) {
      const size_t n = Utf8Length(text, end);
      if (n == SIZE_MAX) break;
      end += n;
    }
    if (truncated) *truncated = more;
    return UnifyBreaks(std::string(text.substr(0, end)));
  }

  std::string_view gbk = all;
  more = gbk.size() > limit;
  if (more) {
    size_t end = 0;
    while (end < gbk.size()) {
      const size_t n = GbkCharLength(gbk, end);
      if (end + n > limit) break;
      end += n;
    }
    gbk = gbk.substr(0, end);
  }
  if (truncated) *truncated = more;
  return UnifyBreaks(GbkWithMarks(gbk));
}

std::string HexDump(ByteView content, size_t limit) {
  static const char HEX[] = "0123456789abcdef";
  const size_t n = std::min(content.size(), limit);
  std::string out;
  out.reserve((n / 16 + 1) * 78);
  for (size_t line = 0; line < n; line += 16) {
    for (int shift = 28; shift >= 0; shift -= 4) out += HEX[(line >> shift) & 15];
    out += "  ";
    for (size_t k = 0; k < 16; ++k) {
      if (line + k < n) {
        const uint8_t b = content[line + k];
        out += HEX[b >> 4];
        out += HEX[b & 15];
        out += ' ';
      } else {
        out += "   ";
      }
      if (k == 7) out += ' ';
    }
    out += " |";
    for (size_t k = 0; k < 16 && line + k < n; ++k) {
      const uint8_t b = content[line + k];
      out += (b >= 0x20 && b < 0x7F) ? char(b) : '.';
    }
    out += "|\n";
  }
  return out;
}

}  // namespace zrk
