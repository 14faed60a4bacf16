// Fuzzes the Wine registry-file reader: the input is read as a user.reg with the game's key
// and value names and with names taken from the input ("key \0 value \0 text"); any value
// found goes through the drive-path mapping. A plain value written the way Wine writes it must
// read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/RegistryFile.h"

using namespace zrk;

namespace {

std::string_view Field(std::string_view& in) {
  const size_t z = in.find('\0');
  const std::string_view field = in.substr(0, z);
  in = z == std::string_view::npos ? std::string_view() : in.substr(z + 1);
  return field;
}

void Use(const std::optional<std::string>& value) {
  if (!value) return;
  const std::string unix = RegistryFile::WindowsPathToUnix("/prefix", *value);
  // A drive path lands in the prefix; nothing else may gain one.
  const bool drive = value->size() >= 2 && (*value)[1] == ':' &&
                     (((*value)[0] | 0x20) >= 'a' && ((*value)[0] | 0x20) <= 'z');
  if (drive && unix.rfind("/prefix/dosdevices/", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  Use(RegistryFile::ReadStringFromText(whole, "Software\\Kestrix\\VellmarClient", "VellmarPath"));

  std::string_view in = whole;
  const std::string_view key = Field(in), value = Field(in), text = in;
  Use(RegistryFile::ReadStringFromText(text, key, value));

  // Printable ASCII without '%' (no expansion) and without a NUL, escaped as Wine does.
  std::string escaped;
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E || c == '%') return 0;
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  const std::string reg =
      "WINE REGISTRY Version 2\n\n[Software\\\\Kestrix\\\\VellmarClient] 1\n"
      "\"VellmarPath\"=\"" +
      escaped + "\"\n";
  const auto back =
      RegistryFile::ReadStringFromText(reg, "software\\kestrix\\vellmarclient", "vellmarpath");
  if (!back || *back != text) {
    std::fprintf(stderr, "registry round trip: \"%.*s\" read back as \"%s\"\n", int(text.size()),
                 text.data(), back ? back->c_str() : "(nothing)");
    std::abort();
  }
  return 0;
}
