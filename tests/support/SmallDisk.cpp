/*
 * Mounts a size-limited tmpfs on a fresh temporary folder; path_ and mounted_ record what the
 * destructor must undo.
 */
#include "support/SmallDisk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

namespace zrk::test {

SmallDisk::SmallDisk(size_t kibibytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zrk-disk-XXXXXX").string();
  // Replaces the X's in place, so path_ stays empty on failure.
  if (!::mkdtemp(pattern.data())) return;
  path_ = pattern;
  const std::string options = "size=" + std::to_string(kibibytes) + "k";
  mounted_ = ::geteuid() == 0 && ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool SmallDisk::MakeReadOnly() {
  return mounted_ && ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

SmallDisk::~SmallDisk() {
  // Unmounts before removing the folder; MNT_DETACH works even while files are open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace zrk::test
