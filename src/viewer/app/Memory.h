#pragma once

namespace zrkview {

/// Lets the allocator keep freed large buffers for the next use instead of handing them back
/// to the system at once. Every preview of a big texture needs a few buffers of tens of MiB;
/// fresh pages cost more than the decoding itself (about 50 ms for a 2048 × 2048 texture),
/// while reused ones cost nothing. Call once at start-up.
void KeepLargeBuffersForReuse();

}  // namespace zrkview
