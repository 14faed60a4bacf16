#include "core/text/IniFile.h"

#include <optional>
#include <vector>

#include "core/names/Gbk.h"
#include "core/system/FileIo.h"

namespace zrk::IniFile {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

/// One line of the file, without its line break.
struct Line {
  size_t begin = 0;  ///< offset of the line in the text
  size_t end = 0;    ///< offset just past the line break (or the end of the text)
  std::string_view text;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, (nl == std::string_view::npos ? end : nl) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({pos, end, line});
    pos = end;
  }
  return lines;
}

/// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  return Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
}

/// The key and value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::make_pair(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
}

std::string_view SkipBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace

std::string ReadFromText(std::string_view text, std::string_view section, std::string_view key) {
  bool inSection = false;
  for (const Line& line : SplitLines(SkipBom(text))) {
    if (auto name = SectionName(line.text)) {
      inSection = SameNameIgnoringAsciiCase(*name, Trim(section));
      continue;
    }
    if (!inSection) continue;
    auto kv = KeyValue(line.text);
    if (!kv || !SameNameIgnoringAsciiCase(kv->first, Trim(key))) continue;
    std::string_view value = kv->second;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

std::string Read(const std::filesystem::path& file, std::string_view section,
                 std::string_view key) {
  auto bytes = ReadWholeFile(file);
  if (!bytes) return {};
  return ReadFromText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                      section, key);
}

Result<std::string> WriteToText(std::string_view text, std::string_view section,
                                std::string_view key, std::string_view value) {
  for (std::string_view s : {section, key, value})
    if (s.find_first_of("\r\n") != std::string_view::npos)
      return Error{"a setting cannot hold a line break"};
  if (Trim(section).empty() || Trim(key).empty() || key.find('=') != std::string_view::npos ||
      section.find(']') != std::string_view::npos)
    return Error{"not a usable section or key name"};

  // A byte-order mark stays where it is; the reader skips it, so the first section behind it
  // must be found here too, or a write would go to a second section while the reader keeps
  // returning the value of the first.
  const std::string_view body = SkipBom(text);
  const std::string bom(text.substr(0, text.size() - body.size()));

  const bool lfOnly =
      body.find('\n') != std::string_view::npos && body.find("\r\n") == std::string_view::npos;
  const std::string eol = lfOnly ? "\n" : "\r\n";
  const std::string newLine = std::string(Trim(key)) + "=" + std::string(value);

  const std::vector<Line> lines = SplitLines(body);
  std::optional<size_t> sectionLine;  // index of the section's header
  size_t insertAt = 0;                // offset after the section's last non-blank line
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (sectionLine) break;
      if (SameNameIgnoringAsciiCase(*name, Trim(section))) {
        sectionLine = i;
        insertAt = lines[i].end;
      }
      continue;
    }
    if (!sectionLine) continue;
    if (auto kv = KeyValue(lines[i].text); kv && SameNameIgnoringAsciiCase(kv->first, Trim(key))) {
      std::string out = bom + std::string(body.substr(0, lines[i].begin));
      out += std::string(kv->first) + "=" + std::string(value);  // the key keeps its spelling
      out += body.substr(lines[i].begin + lines[i].text.size());
      return out;
    }
    if (!Trim(lines[i].text).empty()) insertAt = lines[i].end;
  }

  std::string out(body);
  if (sectionLine) {
    std::string insert = newLine + eol;
    // The section's last line may be the file's last line without a line break.
    if (insertAt > 0 && body[insertAt - 1] != '\n') insert = eol + insert;
    out.insert(insertAt, insert);
    return bom + out;
  }
  if (!out.empty() && out.back() != '\n') out += eol;
  out += "[" + std::string(Trim(section)) + "]" + eol + newLine + eol;
  return bom + out;
}

Status Write(const std::filesystem::path& file, std::string_view section, std::string_view key,
             std::string_view value) {
  return Write(file, section, {{std::string(key), std::string(value)}});
}

Status Write(const std::filesystem::path& file, std::string_view section,
             const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto bytes = ReadWholeFile(file);
    if (!bytes) return bytes.failure();
    text.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  for (const auto& [key, value] : values) {
    auto updated = WriteToText(text, section, key, value);
    if (!updated) return updated.failure();
    text = std::move(*updated);
  }
  return WriteWholeFile(file, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace zrk::IniFile
