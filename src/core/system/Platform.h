#pragma once
// What the library asks of the operating system besides files: another system needs another
// Platform.cpp, not other callers.

#include <array>
#include <cstdint>

namespace zrk {

/// The machine's physical memory in bytes, or 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

/// Fills `pairToCode` with the code point of every double-byte pair of code page 936 (GBK),
/// indexed by lead byte * 256 + trail byte, 0 where a pair is not a character; and `byte80`
/// with what the single byte 0x80 stands for (the euro sign). Leaves both alone and returns
/// false when the system has no converter for the code page.
bool FillCp936Table(std::array<char32_t, 0x10000>& pairToCode, char32_t& byte80);

}  // namespace zrk
