#pragma once
// Inside the library only: how the pack's reader and writer share its locks.

#include <string>

#include "core/base/Result.h"

namespace zrk {

/// The byte whose lock guards the directory: writers hold it exclusively for their whole
/// read-check-write sequence, directory readers hold it shared while they read.
inline constexpr int64_t TABLE_LOCK_BYTE = 0;
/// The byte whose lock guards live bodies: jobs that read bodies through a table hold it
/// shared; a writer that must overwrite bytes a body may have used holds it exclusively.
/// The locks lie on byte offsets only; they keep nobody from reading the bytes.
inline constexpr int64_t BODY_LOCK_BYTE = 1;

/// The error for a lock that another program held too long: `writerHolds` when it changes
/// the pack, otherwise it reads it.
Error PackBusyError(const std::string& path, bool writerHolds);

}  // namespace zrk
