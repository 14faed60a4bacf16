#pragma once

#include <filesystem>
#include <string>

namespace zrk::test {

/// A tiny tmpfs mounted for the life of the object, to make writes run out of space. Needs
/// root and the right to mount; ok() is false where that is not possible, and tests skip.
class SmallDisk {
 public:
  explicit SmallDisk(size_t kibibytes);
  ~SmallDisk();
  bool ok() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  /// Mounts the disk again read-only, so that every write on it is refused (root ignores
  /// file modes, a read-only mount it does not). False when the remount fails.
  bool MakeReadOnly();

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace zrk::test
