#pragma once
// Paths walked below a folder that the user chose, never following a link on the way: a name
// whose path passes through a link (made by anyone, at any moment) must not send a write or a
// read outside that folder. Another system needs another FolderBelow.cpp, not other callers.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/Result.h"
#include "core/system/FileHandle.h"

namespace zrk {

/// "a symbolic link is in the way: `path`", the words every walk below uses for a link met.
std::string LinkInTheWay(const std::string& path);

/// Opens the folder at `path` as the start of walks below it. The folder itself may be a link:
/// the user chose it. Fails with "`what`: reason", kind by the reason (read or write failure
/// when the reason names no other).
Result<FileHandle> OpenFolderToWalk(const std::string& path, const std::string& what);

/// Opens the folder `rel` (slash-separated, relative to `base`; empty for `base` itself) level
/// by level without following any link, making missing levels when `create` is set. `shown` is
/// the whole path, of which `rel` is the end, for messages. A link in the way fails with kind
/// RefusedName, naming the level; so does a file where a folder belongs.
Result<FileHandle> OpenFolderBelow(NativeFile base, std::string_view rel, const std::string& shown,
                                   bool create);

/// Opens the existing folder `rel` below `base` without following links, in one call that the
/// system confines below `base` where it can; fails as OpenFolderBelow does.
Result<FileHandle> ReopenFolderBelow(NativeFile base, std::string_view rel,
                                     const std::string& shown);

/// Opens the regular file `rel` below `base` for reading, without following links and without
/// waiting for a writer of a named pipe. Fails with "cannot read `shown`: a symbolic link is in
/// the way" (RefusedName), "cannot open `shown`: reason" (kind by the reason) or "cannot read
/// `shown`: not a regular file" (CannotOpen). `size`, when given, gets the file's size. The
/// caller closes the file, e.g. by handing it to a FileHandle.
Result<NativeFile> OpenFileToReadBelow(NativeFile base, const std::string& rel,
                                       const std::string& shown, int64_t* size = nullptr);

/// What stands at a name, a link not followed.
struct NameBelow {
  bool exists = false;  ///< something has the name
  bool link = false;    ///< it is a symbolic link
  uint64_t device = 0;  ///< with `inode`, the file itself
  uint64_t inode = 0;   ///< with `device`, the file itself
};

/// Looks at `name` in the open folder `folder` without following a link.
NameBelow LookBelow(NativeFile folder, const std::string& name);

/// Looks at the path `path` without following a link at its end.
NameBelow LookAtPath(const std::string& path);

/// Where a new file goes: a name in an open folder.
struct PlaceBelow {
  NativeFile folder = -1;  ///< the open folder
  std::string name;        ///< the file's name in it
  std::string target;      ///< the whole path, for messages
};

/// Writes `data` as the file at `place` so that its name shows only a whole file: first into a
/// file without a name that then gets the name, or where the name is taken (or the file system
/// has no unnamed files), under a temporary name `tempPrefix` + serial + ".part" renamed over it.
/// A link at the name is refused (RefusedName, LinkInTheWay), and so, unless `keep` is set, is
/// the file `never` at the name (by device and inode; none when its inode is 0), the pack being
/// read ("the pack being read is in the way: `target`"). With `keep`, a file already at the
/// name stays and `kept` is set. Other failures read "cannot write `target`: reason".
Status WriteNewFileBelow(const PlaceBelow& place, ByteView data, const std::string& tempPrefix,
                         uint64_t& serial, bool keep, bool& kept, const NameBelow& never);

/// The running process's number, which makes temporary names unique between processes.
uint64_t ThisProcessId();

}  // namespace zrk
