#pragma once

#include "core/base/Result.h"
#include "core/pack/Pack.h"

namespace zrk {

/// What Pack::Compact would make of `pack` now, without writing anything: the file's size
/// before and after. Fails as Compact would on a body that lies outside the file.
[[nodiscard]] Result<Pack::CompactSummary> PlanCompact(const Pack& pack);

}  // namespace zrk
