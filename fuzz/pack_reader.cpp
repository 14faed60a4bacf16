// Fuzzes the directory reader, body reads, the codec on the stored bytes and the output
// paths made from entry names: the input is a whole pack file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/pack/Pack.h"
#include "core/pack/PayloadCodec.h"

using namespace zrk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader works on a file descriptor, so the input becomes a file in memory.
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
  Bytes stored, unpacked;
  // Enough entries to reach every record of a small input, few enough to stay fast.
  const size_t count = table.Size() < 64 ? table.Size() : 64;
  for (size_t i = 1; i <= count; ++i) {
    const size_t got = (*pack)->ReadStoredBodyInto(i, stored);
    const auto n =
        UnpackStoredBodyInto(ByteView(stored.data(), got), table.At(i).unpackedSize, unpacked);
    if (n && *n > unpacked.size()) __builtin_trap();
    // Whatever unpacks reads the same through ReadContent; damage is an error, never bytes.
    const auto content = (*pack)->ReadContent(i);
    if (content && table.At(i).unpackedSize != 0 && (!n || content->size() != *n)) __builtin_trap();
    if (!content && n && table.At(i).unpackedSize > 0 && int64_t(got) == table.At(i).storedSize)
      __builtin_trap();

    const std::string_view name = table.Name(i);
    (void)EntryFileName(name);
    (void)EntryExtension(name);
    (void)GbkToUtf8(name);
    // Neither text output nor the window ever gets a raw control byte of a name.
    if (FindControlByte(GbkNameToText(name)) != std::string::npos) __builtin_trap();
    if (FindControlByte(GbkNameForDisplay(name)) != std::string::npos) __builtin_trap();
    for (const auto layout : {ExportLayout::Tree, ExportLayout::Flat}) {
      const auto path = EntryOutputPath("/out", name, layout);
      // A path that is not refused must stay below the output folder.
      if (path && (path->string().rfind("/out/", 0) != 0 ||
                   path->string().find("/../") != std::string::npos))
        __builtin_trap();
    }
  }
  return 0;
}
