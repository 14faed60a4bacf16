#include "core/system/Mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace zrk {
namespace {

// A field of the table with its octal escapes ("\040" for a space, "\134" for a backslash)
// turned back into bytes.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += char((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0; start < line.size();) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// True when the folder `point` is `path` or one of the folders above it.
bool Holds(std::string_view point, std::string_view path) {
  if (point == "/") return path.starts_with('/');
  return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

// The text of the mount table, or nothing.
std::optional<std::string> ReadMountTable() {
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buf, size_t(n));
  }
}

// True when the two paths name one file: by device and inode, or by their resolved paths
// where either cannot be looked at (a pack not made yet).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec, ec2;
  const auto ra = std::filesystem::weakly_canonical(a, ec);
  const auto rb = std::filesystem::weakly_canonical(b, ec2);
  return !ec && !ec2 && ra == rb;
}

}  // namespace

std::vector<MountOf> ParseMountInfo(std::string_view mountinfo) {
  std::vector<MountOf> mounts;
  for (size_t start = 0; start < mountinfo.size();) {
    size_t end = mountinfo.find('\n', start);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(start, end - start);
    start = end + 1;
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const auto fields = Fields(line);
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
    mounts.push_back(
        MountOf{Unescape(fields[4]), Unescape(fields[dash + 1]), Unescape(fields[dash + 2])});
  }
  return mounts;
}

std::optional<MountOf> MountHoldingIn(std::string_view mountinfo, std::string_view path) {
  std::optional<MountOf> best;
  for (MountOf& mount : ParseMountInfo(mountinfo))
    if (Holds(mount.point, path) && (!best || mount.point.size() >= best->point.size()))
      best = std::move(mount);
  return best;
}

// `path` with links and ".." resolved as far as it exists, or empty.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec || !resolved.is_absolute() ? std::string() : resolved.string();
}

std::optional<MountOf> MountHolding(const std::string& path) {
  const std::string resolved = Resolved(path);
  if (resolved.empty()) return std::nullopt;
  const auto table = ReadMountTable();
  if (!table) return std::nullopt;
  return MountHoldingIn(*table, resolved);
}

Status CheckNotInMountOf(const std::string& packPath, const std::string& path) {
  const std::string resolved = Resolved(path);
  const auto table = resolved.empty() ? std::nullopt : ReadMountTable();
  if (!table) return Status::Ok();
  const auto showsPack = [&](const MountOf& mount) {
    return mount.type == "fuse.zrk" && mount.source.starts_with('/') &&
           SameFile(mount.source, packPath);
  };
  const std::string advice = " itself is mounted (what is saved there is in the pack already); ";
  if (const auto holder = MountHoldingIn(*table, resolved); holder && showsPack(*holder))
    return Error{"cannot read " + path + ": it lies inside " + holder->point + ", where " +
                 packPath + advice + "copy it elsewhere first, or unmount " + holder->point};
  // A folder is read with every folder below it, a mount of the pack among them.
  for (const MountOf& mount : ParseMountInfo(*table))
    if (mount.point != resolved && Holds(resolved, mount.point) && showsPack(mount))
      return Error{"cannot read " + path + ": it holds " + mount.point + ", where " + packPath +
                   advice + "unmount it first"};
  return Status::Ok();
}

}  // namespace zrk
