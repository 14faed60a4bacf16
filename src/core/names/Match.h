#pragma once

#include <string_view>

namespace zrk {

/// True when `text` holds `needle` starting on a GBK character boundary. With `foldAscii`,
/// the letters A-Z and a-z match regardless of case and every other byte exactly. An empty
/// needle is held by every non-empty text and by no empty one.
bool GbkContains(std::string_view text, std::string_view needle, bool foldAscii);

/// The find-next rule: the listed name holds the text, ignoring the case of A-Z.
inline bool FindNextMatches(std::string_view name, std::string_view text) {
  return GbkContains(name, text, true);
}

/// The find-all rule: the name holds the text, or else the remark does; case matters.
/// `remarkOf()` is called only when the name does not match, so that a search over a large
/// table looks remarks up for the entries that need it.
template <class RemarkOf>
bool FindAllMatchesWith(std::string_view name, RemarkOf&& remarkOf, std::string_view text) {
  return GbkContains(name, text, false) || GbkContains(remarkOf(), text, false);
}
inline bool FindAllMatches(std::string_view name, std::string_view remark, std::string_view text) {
  return FindAllMatchesWith(
      name, [remark] { return remark; }, text);
}

}  // namespace zrk
