#pragma once
// What the library asks of the operating system besides files: another system needs another
// Platform.cpp, not other callers.

#include <array>
#include <cstdint>
#include <string>

namespace zrk {

/// The machine's physical memory in bytes, or 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

/// The space of the disk that holds `path`, in the units a file system reports to df.
struct DiskSpace {
  uint64_t blockSize = 0;        ///< the preferred size of one read or write
  uint64_t fragmentSize = 0;     ///< the unit that `blocks` and the free counts are given in
  uint64_t blocks = 0;           ///< the disk's size
  uint64_t freeBlocks = 0;       ///< free for anyone
  uint64_t availableBlocks = 0;  ///< free for this user
  uint64_t files = 0;            ///< file slots (inodes) in all
  uint64_t freeFiles = 0;        ///< file slots free
};

/// Fills `space` for the disk that holds `path`. Returns 0, or the system's error number.
int SpaceOfDisk(const std::string& path, DiskSpace& space);

/// Fills `pairToCode` with the code point of every double-byte pair of code page 936 (GBK),
/// indexed by lead byte * 256 + trail byte, 0 where a pair is not a character; and `byte80`
/// with what the single byte 0x80 stands for (the euro sign). Leaves both alone and returns
/// false when the system has no converter for the code page.
bool FillCp936Table(std::array<char32_t, 0x10000>& pairToCode, char32_t& byte80);

/// The process that thread `thread` belongs to (on Linux, its thread group), or 0 when the
/// system does not say (the thread is gone, or the system keeps no such record).
uint64_t ProcessOfThread(uint64_t thread);

/// True when thread `thread` is ending because a signal killed it (SIGKILL, a crash): the
/// files it closes now were not closed by the program. False when it is not ending, ends by
/// itself, or the system does not say.
bool ThreadKilledBySignal(uint64_t thread);

}  // namespace zrk
