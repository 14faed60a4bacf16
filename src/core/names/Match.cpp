/*
 * Searches GBK text one whole character at a time, so a match never starts on the second byte of a
 * double-byte character.
 */
#include "core/names/Match.h"

#include "core/names/Gbk.h"

namespace zrk {
namespace {

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool GbkContains(std::string_view text, std::string_view needle, bool foldAscii) {
  if (text.empty()) return false;
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  // The size check above keeps this unsigned subtraction from wrapping; any start up to here
  // leaves room for the needle.
  const size_t last = text.size() - needle.size();
  for (size_t i = 0; i <= last; i += GbkCharLength(text, i)) {
    size_t k = 0;
    if (foldAscii) {
      while (k < needle.size() && FoldAscii(text[i + k]) == FoldAscii(needle[k])) ++k;
    } else {
      if (text[i] != needle[0]) continue;
      while (k < needle.size() && text[i + k] == needle[k]) ++k;
    }
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace zrk
