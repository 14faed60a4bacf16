#include "core/names/EntryNames.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/EntryTable.h"
#include "core/names/Gbk.h"
#include "core/system/FileHandle.h"

namespace zrk {
namespace {

// Position of the last byte `c` that stands on a character boundary, or npos.
size_t LastCharPos(std::string_view s, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size(); i += GbkCharLength(s, i))
    if (s[i] == c) found = i;
  return found;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits at backslashes and slashes that stand on character boundaries; the game treats
// both as separators, and on this system a slash inside a name would be one anyway.
// The parts go into `parts`, whose room is reused.
void SplitComponentsInto(std::string_view s, std::vector<std::string_view>& parts) {
  parts.clear();
  size_t start = 0;
  for (size_t i = 0; i < s.size(); i += GbkCharLength(s, i)) {
    if (IsSeparator(s[i])) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
}

std::vector<std::string_view> SplitComponents(std::string_view s) {
  std::vector<std::string_view> parts;
  SplitComponentsInto(s, parts);
  return parts;
}

}  // namespace

std::string_view EntryFileName(std::string_view name) {
  const size_t pos = LastCharPos(name, '\\');
  return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

std::string_view EntryExtension(std::string_view name) {
  const size_t pos = LastCharPos(name, '.');
  return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

int CreateDirectoryChain(const std::filesystem::path& path) {
  std::string p = path.string();
  if (p.find_first_not_of(" \t") == std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (IsFolder(p)) return 0;

  std::vector<std::string> created;
  size_t pos = (p[0] == '/') ? 1 : 0;
  for (;;) {
    const size_t slash = p.find('/', pos);
    const std::string level = p.substr(0, slash);
    if (!level.empty() && level.back() != '/' && !IsFolder(level)) {
      if (MakeFolder(level) == 0) {
        created.push_back(level);
      } else if (!(errno == EEXIST && IsFolder(level))) {
        // Only what this call made goes again; anything that was there before stays. The
        // caller still learns why the level could not be made.
        const int err = errno == EEXIST ? ENOTDIR : errno;
        for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveFolder(*it);
        errno = err;
        return -1;
      }
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return created.empty() ? 0 : 1;
}

Status CheckNewEntryName(std::string_view name) {
  const size_t pos = FindControlByte(name);
  if (pos == std::string_view::npos) return Status::Ok();
  return Error{"the name holds a control character (" + EscapeControlBytes(name.substr(pos, 1)) +
                   "); names may not hold control characters",
               ErrorKind::RefusedName};
}

Result<std::string> MakeNewEntryName(std::string_view gbk, LetterCase letters) {
  std::string name = letters == LetterCase::Keep ? std::string(gbk) : AsciiLowerGbk(gbk);
  if (Status s = CheckNewEntryName(name); !s) return s.failure();
  if (name.size() > PACK_NAME_SIZE)
    return Error{"the name is " + std::to_string(name.size()) +
                     " bytes long; a pack's names hold at most " + std::to_string(PACK_NAME_SIZE) +
                     " bytes",
                 ErrorKind::RefusedName};
  // A name that unpack would not write could never be taken out of the pack again, nor
  // compared with its file: it is refused now, with the reason unpack would give.
  std::vector<std::string_view> parts;
  if (Status s = EntryPathComponents(name, parts); !s) return s.failure();
  return name;
}

Status EntryPathComponents(std::string_view name, std::vector<std::string_view>& parts) {
  parts.clear();
  if (name.empty()) return Error{"the entry has no name", ErrorKind::RefusedName};
  if (IsSeparator(name[0]) || (name.size() >= 2 && name[1] == ':' && uint8_t(name[0]) < 0x80 &&
                               std::isalpha(uint8_t(name[0]))))
    return Error{"the name is an absolute or drive path", ErrorKind::RefusedName};
  // Names begin with "..\", which the game resolves from its own folder; the two dots go
  // and the rest is a path below the output folder.
  SplitComponentsInto(name.size() >= 2 ? name.substr(2) : std::string_view(), parts);
  if (parts.size() > 1 && parts.front().empty()) parts.erase(parts.begin());
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string_view c = parts[k];
    if (c == "..")
      return Error{"the name climbs out of the output folder (\"..\")", ErrorKind::RefusedName};
    if (c == ".") return Error{"the name holds a \".\" component", ErrorKind::RefusedName};
    // A letter and a colon start a drive on Windows, where an unpacked folder may well be
    // used, and no plain file name there.
    if (c.size() >= 2 && c[1] == ':' && uint8_t(c[0]) < 0x80 && std::isalpha(uint8_t(c[0])))
      return Error{"the name holds a drive (\"" + std::string(c.substr(0, 2)) + "\")",
                   ErrorKind::RefusedName};
    if (c.empty())
      return Error{k + 1 == parts.size() ? "the name has no file name after its last backslash"
                                         : "the name holds an empty path component",
                   ErrorKind::RefusedName};
  }
  return Status::Ok();
}

Result<std::filesystem::path> EntryOutputPath(const std::filesystem::path& baseDir,
                                              std::string_view name, ExportLayout layout) {
  std::vector<std::string_view> parts;
  if (Status s = EntryPathComponents(name, parts); !s) return s.failure();
  std::filesystem::path out = baseDir;
  if (layout == ExportLayout::Flat) {
    // The file name of the whole name: one without any backslash keeps its first two
    // characters, which only the tree layout drops.
    const std::string_view leaf = SplitComponents(name).back();
    if (leaf == "..")
      return Error{"the name climbs out of the output folder (\"..\")", ErrorKind::RefusedName};
    out /= GbkToUtf8(leaf);
  } else {
    for (const std::string_view c : parts) out /= GbkToUtf8(c);
  }
  return out;
}

Result<std::filesystem::path> OutputPathForEntry(const std::filesystem::path& baseDir,
                                                 std::string_view name, ExportLayout layout) {
  auto path = EntryOutputPath(baseDir, name, layout);
  if (!path) return path;
  if (CreateDirectoryChain(path->parent_path()) < 0)
    return Error{
        "cannot create the folder " + path->parent_path().string() + ": " + std::strerror(errno),
        KindOfErrno(errno)};
  return path;
}

}  // namespace zrk
