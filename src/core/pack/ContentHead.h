#pragma once

#include <cstddef>

#include "core/base/Bytes.h"
#include "core/base/Result.h"
#include "core/pack/Pack.h"

namespace zrk {

/// The first `limit` bytes of entry `index`'s unpacked content (all of it when it is
/// shorter), with the body read and unpacked no further than that: showing the start of a
/// hundred-megabyte entry costs the start. Damage met on the way, and a body cut off by the
/// end of the file wherever it is cut, fail as ReadContent fails; damage further on (the
/// stream's check sum at its end included) is not seen.
Result<Bytes> ReadContentHead(const Pack& pack, size_t index, size_t limit);

}  // namespace zrk
