// Fuzzes the rules of `zrk info` and `zrk verify`: the layout figures and the per-entry
// checks, on a whole pack file as input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pack/Pack.h"
#include "core/pack/PackCheck.h"

using namespace zrk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("pack", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  auto pack = Pack::Open("/proc/self/fd/" + std::to_string(fd), OpenMode::ReadOnly);
  ::close(fd);
  if (!pack) return 0;
  const EntryTable& table = (*pack)->Entries();
  const int64_t fileSize = int64_t(done);

  const PackLayout layout = MeasurePack(table, fileSize);
  if (layout.unreferencedBytes < 0 || layout.unreferencedBytes > fileSize) __builtin_trap();

  Bytes stored, unpacked;
  const size_t count = table.Size() < 64 ? table.Size() : 64;
  for (size_t i = 1; i <= count; ++i) {
    const std::string problem =
        CheckEntry(**pack, i, fileSize, layout.directoryEnd, stored, unpacked);
    // An entry that passes reads back whole at its declared size.
    if (problem.empty()) {
      const auto content = (*pack)->ReadContent(i);
      if (!content || int64_t(content->size()) != table.At(i).unpackedSize) __builtin_trap();
    }
  }
  return 0;
}
