// Fuzzes the Config.ini reader and writer. The input is "section \0 key \0 value \0 text":
// the text is read with the settings' own names and with the given ones, and a value written
// through the writer must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/IniFile.h"

using namespace zrk;

namespace {

// The next field up to a zero byte; the whole rest when there is none.
std::string_view Field(std::string_view& in) {
  const size_t z = in.find('\0');
  const std::string_view field = in.substr(0, z);
  in = z == std::string_view::npos ? std::string_view() : in.substr(z + 1);
  return field;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

// Whether a written value reads back as itself: the reader drops surrounding blanks and one
// pair of quotes.
bool ReadsBackWhole(std::string_view v) {
  if (!v.empty() && (Blank(v.front()) || Blank(v.back()))) return false;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return false;
  return true;
}

// Whether a name is one the program could use: no line breaks, no brackets or '=' that
// would make its line read as something else, nothing the reader trims.
bool PlainName(std::string_view s) {
  if (s.empty() || Blank(s.front()) || Blank(s.back())) return false;
  return s.find_first_of("[]=\r\n") == std::string_view::npos;
}

[[noreturn]] void Fail(const char* what, std::string_view got, std::string_view want) {
  std::fprintf(stderr, "ini round trip: %s: got \"%.*s\", want \"%.*s\"\n", what, int(got.size()),
               got.data(), int(want.size()), want.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view section = Field(in), key = Field(in), value = Field(in), text = in;

  // Names the viewer reads: 目录/安装目录 and 配置/预览图片, in GBK.
  (void)IniFile::ReadFromText(text, "\xC4\xBF\xC2\xBC", "\xB0\xB2\xD7\xB0\xC4\xBF\xC2\xBC");
  (void)IniFile::ReadFromText(text, "\xC5\xE4\xD6\xC3", "\xD4\xA4\xC0\xC0\xCD\xBC\xC6\xAC");
  (void)IniFile::ReadFromText(text, section, key);

  const auto written = IniFile::WriteToText(text, section, key, value);
  if (!written) return 0;
  if (PlainName(section) && PlainName(key) && ReadsBackWhole(value)) {
    const std::string back = IniFile::ReadFromText(*written, section, key);
    if (back != value) Fail("value", back, value);
    // Writing the same value again changes nothing.
    const auto again = IniFile::WriteToText(*written, section, key, value);
    if (!again || *again != *written) Fail("second write", again ? *again : "", *written);
  }
  return 0;
}
