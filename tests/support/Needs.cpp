/*
 * Looks up a word in a comma-separated environment variable.
 */
#include "support/Needs.h"

#include <cstdlib>
#include <string>

namespace zrk::test {

bool Insisted(std::string_view need) {
  const char* list = std::getenv("ZRK_TEST_NEEDS");
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    // With no comma left, npos takes the whole rest; spaces count, so "fuse, tmpfs" holds "
    // tmpfs", not "tmpfs".
    const std::string_view word = rest.substr(0, comma);
    if (word == need || word == "all") return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace zrk::test
