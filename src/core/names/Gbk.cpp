#include "core/names/Gbk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/system/Platform.h"

namespace zrk {
namespace {

// Code page 936 as a table built once from the system's converter: a code point for every
// double-byte pair (0 when the pair is not a character).
struct Cp936Table {
  std::array<char32_t, 0x10000> pairToCode{};
  char32_t byte80 = 0;  // code page 936 maps 0x80 to the euro sign

  Cp936Table() { FillCp936Table(pairToCode, byte80); }
};

const Cp936Table& Table() {
  static const Cp936Table table;
  return table;
}

// The reverse map, built on first use: only conversions to GBK need it.
const std::unordered_map<char32_t, uint16_t>& CodeToPair() {
  static const std::unordered_map<char32_t, uint16_t> map = [] {
    std::unordered_map<char32_t, uint16_t> m;
    m.reserve(24000);
    const Cp936Table& table = Table();
    for (unsigned key = 0; key < 0x10000; ++key)
      if (const char32_t code = table.pairToCode[key]) m.emplace(code, uint16_t(key));
    return m;
  }();
  return map;
}

char* PutEscape(char* p, uint8_t b) {
  static const char hex[] = "0123456789ABCDEF";
  p[0] = '%';
  p[1] = hex[b >> 4];
  p[2] = hex[b & 15];
  return p + 3;
}

void AppendEscape(std::string& out, uint8_t b) {
  char escape[3];
  out.append(escape, size_t(PutEscape(escape, b) - escape));
}

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c) {
  const uint8_t b = uint8_t(s[i]);
  size_t len;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const uint8_t t = uint8_t(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  return len;
}

// What becomes of a byte that is not valid GBK: an escape, U+FFFD, or a failure. The two
// modes for names also show control bytes in a form that cannot act on a terminal or hide
// in a list: an escape for text output, a visible symbol for the window.
enum class Invalid { Escape, EscapeForText, Replace, ReplaceForDisplay, Fail };

bool IsControlByte(uint8_t b) { return b < 0x20 || b == 0x7F; }

// Converts GBK to UTF-8; returns false when a byte is invalid and `mode` is Fail.
// Printable ASCII other than '%': copied as it is in every mode. Names are mostly such runs,
// and copying a run at once is what keeps listing a million names cheap.
bool IsPlainByte(uint8_t b) { return b >= 0x20 && b < 0x7F && b != '%'; }

#if defined(__SSE2__)
// Bit k set when byte k of the 16 at `p` is plain. A signed compare puts bytes from 0x80 up
// below 0x20 as well, so one compare refuses both them and the control bytes.
unsigned PlainMask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i special =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), _mm_cmpeq_epi8(v, _mm_set1_epi8('%')));
  return unsigned(
      _mm_movemask_epi8(_mm_andnot_si128(special, _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)))));
}
#endif

// Length of the run of plain bytes that starts `s`: sixteen bytes at a time where the
// processor allows it, the last ones by looking back over bytes already known to be plain.
}  // namespace

size_t PlainTextRun(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = PlainMask16(p + i);
    if (mask != 0xFFFF) return i + size_t(__builtin_ctz(~mask));
  }
  if (i == n) return n;
  if (n >= 16) {
    const size_t from = n - 16;
    const unsigned known = (1u << (i - from)) - 1;  // bytes before i were seen plain above
    const unsigned mask = PlainMask16(p + from) | known;
    return mask == 0xFFFF ? n : from + size_t(__builtin_ctz(~mask));
  }
#endif
  while (i < n && IsPlainByte(uint8_t(p[i]))) ++i;
  return i;
}

namespace {

// Writes one code point as UTF-8 at `p` (at most four bytes); returns the end.
char* PutUtf8(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = char(c);
  } else if (c < 0x800) {
    *p++ = char(0xC0 | (c >> 6));
    *p++ = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = char(0xE0 | (c >> 12));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  } else {
    *p++ = char(0xF0 | (c >> 18));
    *p++ = char(0x80 | ((c >> 12) & 0x3F));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  }
  return p;
}

// Converts GBK to UTF-8 at `out`, which has room for GBK_TO_UTF8_GROWTH bytes per input byte
// (every step turns n input bytes into at most 3n: an escape, or a character of the Basic
// Multilingual Plane, which is all that code page 936 holds). Returns the end, or nullptr
// when a byte is invalid and `mode` is Fail.
char* ConvertGbkRaw(std::string_view gbk, Invalid mode, char* out) {
  const Cp936Table* table = nullptr;
  for (size_t i = 0; i < gbk.size();) {
    const size_t run = PlainTextRun(gbk.substr(i));
    if (run > 0) {
      std::memcpy(out, gbk.data() + i, run);
      out += run;
      i += run;
      if (i == gbk.size()) break;
    }
    const uint8_t b = uint8_t(gbk[i]);
    if (b < 0x80) {
      const bool escaping = mode == Invalid::Escape || mode == Invalid::EscapeForText;
      if ((b == '%' && escaping) || (IsControlByte(b) && mode == Invalid::EscapeForText))
        out = PutEscape(out, b);
      else if (IsControlByte(b) && mode == Invalid::ReplaceForDisplay)
        out = PutUtf8(out, b == 0x7F ? 0x2421 : 0x2400 + b);  // the control pictures block
      else
        *out++ = char(b);
      ++i;
      continue;
    }
    if (!table) table = &Table();
    if (b == 0x80 && table->byte80) {
      out = PutUtf8(out, table->byte80);
      ++i;
      continue;
    }
    if (IsGbkLeadByte(b) && i + 1 < gbk.size()) {
      const char32_t code = table->pairToCode[uint16_t(b << 8 | uint8_t(gbk[i + 1]))];
      if (code) {
        out = PutUtf8(out, code);
        i += 2;
        continue;
      }
    }
    if (mode == Invalid::Fail) return nullptr;
    if (mode == Invalid::Escape || mode == Invalid::EscapeForText)
      out = PutEscape(out, b);
    else
      out = PutUtf8(out, 0xFFFD);
    ++i;
  }
  return out;
}

// ConvertGbkRaw appended to `out`; false when a byte is invalid and `mode` is Fail.
bool ConvertGbk(std::string_view gbk, Invalid mode, std::string& out) {
  const size_t old = out.size();
  out.resize(old + GBK_TO_UTF8_GROWTH * gbk.size());
  char* end = ConvertGbkRaw(gbk, mode, out.data() + old);
  out.resize(end ? size_t(end - out.data()) : old);
  return end != nullptr;
}

Result<std::string> ConvertUtf8(std::string_view utf8, bool unescape) {
  std::string out;
  out.reserve(utf8.size());
  const Cp936Table* table = nullptr;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = uint8_t(utf8[i]);
    if (unescape && b == '%' && i + 2 < utf8.size() && HexDigitValue(utf8[i + 1]) >= 0 &&
        HexDigitValue(utf8[i + 2]) >= 0) {
      out += char(HexDigitValue(utf8[i + 1]) << 4 | HexDigitValue(utf8[i + 2]));
      i += 3;
      continue;
    }
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    char32_t c;
    const size_t len = DecodeUtf8(utf8, i, c);
    if (len == 0) return Error{"the text is not valid UTF-8"};
    if (!table) table = &Table();
    if (table->byte80 && c == table->byte80) {
      out += char(0x80);
    } else {
      auto it = CodeToPair().find(c);
      if (it == CodeToPair().end())
        return Error{"the character \"" + std::string(utf8.substr(i, len)) + "\" has no GBK form"};
      out += char(it->second >> 8);
      out += char(it->second & 0xFF);
    }
    i += len;
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  char utf8[4];
  out.append(utf8, size_t(PutUtf8(utf8, c) - utf8));
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiLowerGbk(a) == AsciiLowerGbk(b);
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  ConvertGbk(gbk, Invalid::Escape, out);
  return out;
}

std::string GbkToUtf8Lossy(std::string_view gbk) {
  std::string out;
  ConvertGbk(gbk, Invalid::Replace, out);
  return out;
}

std::string GbkNameToText(std::string_view gbk) {
  std::string out;
  ConvertGbk(gbk, Invalid::EscapeForText, out);
  return out;
}

void AppendGbkToUtf8(std::string& out, std::string_view gbk) {
  ConvertGbk(gbk, Invalid::Escape, out);
}

char* WriteGbkNameText(char* out, std::string_view gbk) {
  return ConvertGbkRaw(gbk, Invalid::EscapeForText, out);
}

std::string GbkNameForDisplay(std::string_view gbk) {
  std::string out;
  ConvertGbk(gbk, Invalid::ReplaceForDisplay, out);
  return out;
}

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (IsControlByte(uint8_t(c)))
      AppendEscape(out, uint8_t(c));
    else
      out += c;
  }
  return out;
}

size_t FindControlByte(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (IsControlByte(uint8_t(text[i]))) return i;
  return std::string_view::npos;
}

Result<std::string> GbkTextToUtf8(std::string_view gbk) {
  std::string out;
  if (!ConvertGbk(gbk, Invalid::Fail, out)) return Error{"the text is not valid GBK"};
  return out;
}

Result<std::string> Utf8ToGbk(std::string_view utf8) { return ConvertUtf8(utf8, true); }

Result<std::string> Utf8TextToGbk(std::string_view utf8) { return ConvertUtf8(utf8, false); }

bool IsValidGbk(std::string_view gbk) {
  const Cp936Table* table = nullptr;
  for (size_t i = 0; i < gbk.size();) {
    const uint8_t b = uint8_t(gbk[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (!table) table = &Table();
    if (b == 0x80) {
      if (!table->byte80) return false;
      ++i;
      continue;
    }
    if (!IsGbkLeadByte(b) || i + 1 >= gbk.size() ||
        !table->pairToCode[uint16_t(b << 8 | uint8_t(gbk[i + 1]))])
      return false;
    i += 2;
  }
  return true;
}

std::string AsciiLowerGbk(std::string_view gbk) {
  std::string out(gbk);
  for (size_t i = 0; i < out.size();) {
    const size_t len = GbkCharLength(out, i);
    if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
    i += len;
  }
  return out;
}

}  // namespace zrk
