/*
 * Converts names and text between GBK and UTF-8, one character at a time, through a single lookup
 * table that the process fills from iconv on first use. Going to UTF-8, one loop serves several
 * callers, which differ in what they want done with bytes that do not decode and with control
 * bytes. Going back, a second loop can also turn %XX escapes into raw bytes, which undoes what the
 * escaping callers wrote. Pure ASCII input passes through both loops without building the table.
 */
#include "core/Gbk.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace zrk {
namespace {

// Code page 936 as a table built once from the system's converter: a code point for every
// double-byte pair (0 when the pair is not a character) and the reverse map.
struct Cp936Table {
  std::array<char32_t, 0x10000> pairToCode{};
  char32_t byte80 = 0;  // code page 936 maps 0x80 to the euro sign
  // When several pairs decode to one code point, emplace keeps the first, so the lowest pair is
  // the one written on the way back to GBK.
  std::unordered_map<char32_t, uint16_t> codeToPair;

  Cp936Table() {
    iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "GBK");
    // Without a converter the table stays empty: every byte from 0x80 up then counts as invalid
    // GBK, and no character beyond ASCII has a GBK form.
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    auto convert = [&](const char* in, size_t len) -> char32_t {
      char buf[2];
      std::memcpy(buf, in, len);
      char* inp = buf;
      size_t inLeft = len;
      uint8_t out[8];
      char* outp = reinterpret_cast<char*>(out);
      size_t outLeft = sizeof out;
      // Resets the conversion state, so that a pair refused before leaves nothing behind for this
      // one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Exactly one code point must come out of all the input: 4 of the 8 output bytes used, 4
      // left. Anything else counts as no character.
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || inLeft != 0 || outLeft != 4)
        return 0;
      return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
             char32_t(out[3]) << 24;
    };
    const char b80 = char(0x80);
    // Stays 0 when the converter refuses the byte; 0x80 is then treated as invalid.
    byte80 = convert(&b80, 1);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const char pair[2] = {char(lead), char(trail)};
        char32_t code = convert(pair, 2);
        if (code == 0) continue;
        uint16_t key = uint16_t(lead << 8 | trail);
        pairToCode[key] = code;
        codeToPair.emplace(code, key);
      }
    }
    iconv_close(cd);
  }
};

const Cp936Table& Table() {
  // C++ initialises a local static once even when several threads arrive together, and the table
  // is const afterwards, so lookups need no lock.
  static const Cp936Table table;
  return table;
}

void AppendEscape(std::string& out, uint8_t b) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[b >> 4];
  out += hex[b & 15];
}

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c) {
  // The lead byte gives the length and the top bits, and each continuation byte adds six more. E4
  // B8 AD starts as 4, becomes 0x138, then 0x4E2D. On a return of 0, c may be unset or half built
  // and must not be used.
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
bool ConvertGbk(std::string_view gbk, Invalid mode, std::string& out) {
  // A two-byte pair usually grows to three bytes of UTF-8, as D6 D0 becomes E4 B8 AD, hence half
  // as much again.
  out.reserve(gbk.size() + gbk.size() / 2);
  const Cp936Table* table = nullptr;
  for (size_t i = 0; i < gbk.size();) {
    const uint8_t b = uint8_t(gbk[i]);
    if (b < 0x80) {
      const bool escaping = mode == Invalid::Escape || mode == Invalid::EscapeForText;
      // A literal percent sign is escaped too, so that unescaping cannot mistake it: the name
      // "%41" becomes "%2541" and comes back as "%41", not "A".
      if (b == '%' && escaping)
        out += "%25";
      else if (IsControlByte(b) && mode == Invalid::EscapeForText)
        AppendEscape(out, b);
      else if (IsControlByte(b) && mode == Invalid::ReplaceForDisplay)
        AppendUtf8(out, b == 0x7F ? 0x2421 : 0x2400 + b);  // the control pictures block
      else
        out += char(b);
      ++i;
      continue;
    }
    if (!table) table = &Table();
    if (b == 0x80 && table->byte80) {
      AppendUtf8(out, table->byte80);
      ++i;
      continue;
    }
    if (IsGbkLeadByte(b) && i + 1 < gbk.size()) {
      const char32_t code = table->pairToCode[uint16_t(b << 8 | uint8_t(gbk[i + 1]))];
      if (code) {
        AppendUtf8(out, code);
        i += 2;
        continue;
      }
    }
    if (mode == Invalid::Fail) return false;
    if (mode == Invalid::Escape || mode == Invalid::EscapeForText)
      AppendEscape(out, b);
    else
      AppendUtf8(out, 0xFFFD);
    // Steps over the bad byte alone, so the next one is judged afresh: 81 31 gives "%81" followed
    // by a plain "1".
    ++i;
  }
  return true;
}

Result<std::string> ConvertUtf8(std::string_view utf8, bool unescape) {
  std::string out;
  out.reserve(utf8.size());
  const Cp936Table* table = nullptr;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = uint8_t(utf8[i]);
    // A percent sign without two hex digits after it is kept as it stands.
    if (unescape && b == '%' && i + 2 < utf8.size() && HexDigitValue(utf8[i + 1]) >= 0 &&
        HexDigitValue(utf8[i + 2]) >= 0) {
      // The byte goes out raw and unchecked, so the result need not be valid GBK. That is how
      // "%81" restores a stray lead byte.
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
      auto it = table->codeToPair.find(c);
      if (it == table->codeToPair.end())
        return Error{"the character \"" + std::string(utf8.substr(i, len)) + "\" has no GBK form"};
      out += char(it->second >> 8);
      out += char(it->second & 0xFF);
    }
    i += len;
  }
  return out;
}

}  // namespace

// Expects a valid code point and checks no range. U+20AC takes the three-byte branch and gives E2
// 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Folding keeps the length, so names of different sizes cannot match and are not copied.
  return a.size() == b.size() && AsciiLowerGbk(a) == AsciiLowerGbk(b);
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  // The return value can be ignored here and in the three functions below, since ConvertGbk
  // returns false in Fail mode alone.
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

std::string GbkNameForDisplay(std::string_view gbk) {
  std::string out;
  ConvertGbk(gbk, Invalid::ReplaceForDisplay, out);
  return out;
}

// Leaves percent signs and bytes from 0x80 up untouched, so UTF-8 text stays intact, but the
// result cannot be unescaped without doubt.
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

// Scanning byte by byte is enough for GBK and UTF-8 alike: no byte of a valid multi-byte character
// in either is below 0x20 or equal to 0x7F.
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

// Differs from Utf8TextToGbk in reading escapes: "100%25" becomes "100%" here and stays "100%25"
// there.
Result<std::string> Utf8ToGbk(std::string_view utf8) { return ConvertUtf8(utf8, true); }

Result<std::string> Utf8TextToGbk(std::string_view utf8) { return ConvertUtf8(utf8, false); }

// Accepts the same input as ConvertGbk in Fail mode but builds no output; the two must be changed
// together.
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
    // Walks by character because a trail byte may equal an ASCII letter. Lowering each byte would
    // turn the pair 81 41 into 81 61, another character. The loop relies on a length of at least 1
    // to advance.
    const size_t len = GbkCharLength(out, i);
    if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
    i += len;
  }
  return out;
}

}  // namespace zrk
