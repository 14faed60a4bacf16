#pragma once
// Sizes told to people, and the note after a write that leaves much of a pack unused.

#include <cstdint>
#include <string>

#include "core/pack/Pack.h"

namespace zrk::cli {

/// A size as `ls -h` and `du -h` give it: bytes below 1024 as they are ("512"), above that
/// in K, M, G or T (powers of 1024), one decimal below 10 and rounded up ("1.2K", "34M").
std::string HumanSize(int64_t bytes);

/// After a write to `pack` that succeeded: when more than a quarter of the file is bytes that
/// no record covers, says on standard error how much `zrk compact` would free, with the
/// command. Nothing under -q. Looks only at the records in memory and the file's size.
void PrintCompactHint(const Pack& pack);

}  // namespace zrk::cli
