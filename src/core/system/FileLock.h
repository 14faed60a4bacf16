#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/base/Result.h"
#include "core/system/FileHandle.h"

namespace zrk {

/// Shared or exclusive.
enum class LockType { Shared, Exclusive };

/// Outcome of a lock request that did not fail outright.
enum class LockOutcome {
  Granted,      ///< the lock is held
  Unsupported,  ///< the file system keeps no locks; the caller goes on without one
};

/// Takes an advisory open-file-description lock on the one byte at `byte` of `fd`, waiting
/// up to `wait` for other holders. Such locks belong to the open file, not to the process or
/// thread, and are not dropped when another descriptor of the same file is closed. A lock not
/// granted in time fails with kind Busy. `stopped`, when given, is asked between tries (at
/// most 50 ms apart): once it says true, the wait ends with kind Cancelled.
Result<LockOutcome> LockByte(NativeFile fd, int64_t byte, LockType type,
                             std::chrono::milliseconds wait,
                             const std::function<bool()>& stopped = {});

/// Releases the lock on the one byte at `byte` of `fd`.
void UnlockByte(NativeFile fd, int64_t byte);

}  // namespace zrk
