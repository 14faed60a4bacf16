#pragma once
// The system's mount table: which mounted file system holds a path, and whether that is a
// folder where `zrk mount` shows a given pack.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Result.h"

namespace zrk {

/// One mounted file system, its fields with the mount table's escapes undone.
struct MountOf {
  std::string point;   ///< the folder it is mounted on
  std::string type;    ///< e.g. "ext4", or "fuse.zrk" for `zrk mount`
  std::string source;  ///< what it shows: a device, or the name a FUSE file system gives
};

/// Every mount that the lines of `mountinfo` (the text of /proc/self/mountinfo) name, in the
/// table's order; lines that are not such are passed over.
std::vector<MountOf> ParseMountInfo(std::string_view mountinfo);

/// The mount, among the lines of `mountinfo` (the text of /proc/self/mountinfo), whose folder
/// holds `path` (absolute, with no link, "." or ".." in it): the one with the longest folder,
/// and of two on the same folder the later, which hides the earlier. Nothing when no line
/// holds it.
std::optional<MountOf> MountHoldingIn(std::string_view mountinfo, std::string_view path);

/// The mount that holds `path`, found in the mount table of this process after links and ".."
/// are resolved (so a path inside a FUSE mount is looked up through it). Nothing when the
/// system keeps no such table.
std::optional<MountOf> MountHolding(const std::string& path);

/// Fails, naming the folder, when `path` lies inside a folder where `zrk mount` shows the pack
/// at `packPath` itself, or holds such a folder below it: a FUSE mount of type fuse.zrk whose
/// source is the same file (the same device and inode, or the same path where either cannot be
/// looked at). A command that holds the pack's lock while it reads there would wait for the
/// mount, which waits for that lock.
Status CheckNotInMountOf(const std::string& packPath, const std::string& path);

}  // namespace zrk
