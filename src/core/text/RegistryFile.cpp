/*
 * Looks up one string value in the text of a Wine registry file and turns Windows drive paths into
 * paths under a Wine prefix. A lookup reads the whole file, then scans it line by line: a
 * bracketed line decides whether the wanted key is current, and only then are quoted names
 * compared. The same unquoting helper reads both the name and its data, passing its end position
 * back to the scan. No state is kept between calls, so each lookup scans from the start.
 */
#include "core/text/RegistryFile.h"

#include <cstdlib>
#include <vector>

#include "core/names/Gbk.h"
#include "core/system/FileIo.h"

namespace zrk::RegistryFile {
namespace {

/// Reads a quoted string that starts at s[pos] == '"', undoing Wine's escapes (\\, \", \n,
/// \r, \t, \0 and \xHHHH for a UTF-16 unit). Moves pos past the closing quote.
std::optional<std::string> QuotedString(std::string_view s, size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  uint32_t highSurrogate = 0;
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c != '\\' || pos + 1 >= s.size()) {
      out += c;
      continue;
    }
    c = s[++pos];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x': {
        uint32_t unit = 0;
        int digits = 0;
        // Stopping at four digits leaves later hex letters as text: \x00e9a gives U+00E9 followed
        // by a plain "a".
        while (digits < 4 && pos + 1 < s.size() && HexDigitValue(s[pos + 1]) >= 0) {
          unit = unit * 16 + uint32_t(HexDigitValue(s[++pos]));
          ++digits;
        }
        if (unit >= 0xD800 && unit < 0xDC00) {
          highSurrogate = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate) {
          // Each half of a pair carries ten bits: D83D then DE00 gives 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600.
          AppendUtf8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
          highSurrogate = 0;
        } else {
          AppendUtf8(out, unit);
        }
        break;
      }
      default:
        out += c;
    }
  }
  return std::nullopt;  // no closing quote
}

// Replaces each %NAME% that is set in the environment. An unset name, or an empty one as in "%%",
// stays as written with its percent signs, and a '%' without a partner is copied with the tail.
std::string ExpandEnvironment(std::string_view s) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t open = s.find('%', pos);
    const size_t close = open == std::string_view::npos ? open : s.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(s.substr(pos, open - pos));
    const std::string name(s.substr(open + 1, close - open - 1));
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    if (v)
      out += v;
    else
      out.append(s.substr(open, close - open + 1));
    pos = close + 1;
  }
  out.append(s.substr(pos));
  return out;
}

/// The key name of a "[Key\\Name] timestamp" line, unescaped; nothing for other lines.
std::optional<std::string> KeyOfLine(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  // The last ']' ends the key, so a key name may itself contain brackets.
  const size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string key;
  std::string_view inner = line.substr(1, close - 1);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '\\') ++i;
    key += inner[i];
  }
  return key;
}

}  // namespace

std::optional<std::string> ReadStringFromText(std::string_view text, std::string_view key,
                                              std::string_view value) {
  bool inKey = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto k = KeyOfLine(line)) {
      // Set anew at every key line, so the next key's header ends the search in this one.
      inKey = SameNameIgnoringAsciiCase(*k, key);
      continue;
    }
    if (!inKey || line.empty() || line.front() != '"') continue;
    size_t at = 0;
    auto name = QuotedString(line, at);
    if (!name || !SameNameIgnoringAsciiCase(*name, value)) continue;
    // The first matching name settles the result: if no '=' or no quoted data follows, the scan
    // stops with nothing. Data of other types, such as dword:, ends here too because it does not
    // open with a quote.
    if (at >= line.size() || line[at] != '=') return std::nullopt;
    std::string_view rest = line.substr(at + 1);
    bool expand = false;
    if (rest.substr(0, 7) == "str(2):") {
      expand = true;
      rest.remove_prefix(7);
    }
    size_t valueAt = 0;
    auto data = QuotedString(rest, valueAt);
    if (!data) return std::nullopt;
    // A Windows string ends at its first NUL.
    if (size_t z = data->find('\0'); z != std::string::npos) data->resize(z);
    // Expansion comes after the cut at NUL, so variables beyond the string's end are never looked
    // up.
    return expand ? ExpandEnvironment(*data) : *data;
  }
  return std::nullopt;
}

std::optional<std::string> ReadString(const std::filesystem::path& file, std::string_view key,
                                      std::string_view value) {
  auto bytes = ReadWholeFile(file);
  if (!bytes) return std::nullopt;
  return ReadStringFromText(AsText(*bytes), key, value);
}

std::filesystem::path DefaultUserRegistry() {
  // An empty WINEPREFIX counts as unset.
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
    return std::filesystem::path(prefix) / "user.reg";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".wine" / "user.reg";
}

std::string WindowsPathToUnix(const std::filesystem::path& prefix, std::string_view windowsPath) {
  std::string rest(windowsPath);
  for (char& c : rest)
    if (c == '\\') c = '/';
  const bool drive = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                     ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z') ||
                      (windowsPath[0] >= 'a' && windowsPath[0] <= 'z'));
  if (!drive) return rest;
  // Setting bit 0x20 lower-cases an ASCII letter: 'C' (0x43) becomes 'c' (0x63).
  std::string letter(1, char(windowsPath[0] | 0x20));
  // Leading slashes must go, because appending an absolute path with / would discard the prefix.
  // "C:" and "C:\" both end at the drive's own entry.
  std::string tail = rest.substr(2);
  while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
  std::filesystem::path out = prefix / "dosdevices" / (letter + ":");
  if (!tail.empty()) out /= tail;
  return out.string();
}

}  // namespace zrk::RegistryFile
