#pragma once

#include <cstddef>
#include <string>

namespace zrk::cli {

/// How `zrk mount` runs.
struct MountOptions {
  bool foreground = false;                  ///< stay in the foreground (Ctrl+C unmounts)
  bool readOnly = false;                    ///< refuse every change
  size_t cacheBytes = size_t(256) << 20;    ///< unpacked entries kept after their files close
  size_t scratchBytes = size_t(256) << 20;  ///< programs' scratch files, kept in memory only
  bool keepHidden = false;                  ///< store names that start with '.' as entries
  std::string fuseOptions;                  ///< other -o options, passed to FUSE as they are
};

/// Shows the pack at `packPath` as the folder `folder` until it is unmounted; returns the
/// exit status. Errors go to standard error.
int MountPack(const std::string& packPath, const std::string& folder, const MountOptions& options);

/// Unmounts a folder that `zrk mount` (or any FUSE file system of this user) shows.
int UnmountFolder(const std::string& folder);

}  // namespace zrk::cli
