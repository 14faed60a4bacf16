#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/Result.h"

namespace zrk {

/// One entry of a pack to be made: its GBK name and unpacked content.
struct NewEntry {
  std::string name;
  Bytes content;
};

/// Writes a new pack: a zeroed 50-byte header, the count, the directory, then the bodies in
/// entry order. The file appears whole or not at all (written aside, then renamed).
Status WritePack(const std::filesystem::path& path, const std::vector<NewEntry>& entries);

/// Called with (done, total) as a build goes on; returning false cancels it.
using ProgressFn = std::function<bool(size_t done, size_t total)>;

/// How a pack is made.
struct CreateOptions {
  unsigned threads = 0;  ///< threads that read and compress; 0: one per core
  int level = 6;         ///< compression level, 0 to 12
};

/// Makes a pack from every regular file below `folder`, in sorted path order. Each name is
/// "..\" plus the relative path with backslashes, in GBK. Refuses names that have no GBK
/// form or are longer than 260 bytes, and files that cannot be read. The pack is the same
/// byte for byte whatever the number of threads.
Status CreatePackFromFolder(const std::filesystem::path& packPath,
                            const std::filesystem::path& folder, const ProgressFn& progress = {},
                            const CreateOptions& options = {});

}  // namespace zrk
