#include "app/Memory.h"

#include <malloc.h>

namespace zrkview {

void KeepLargeBuffersForReuse() {
  // Buffers up to 256 MiB come from the heap, and up to 512 MiB of free heap stays mapped.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace zrkview
