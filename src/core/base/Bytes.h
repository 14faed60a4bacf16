#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace zrk {

/// An owned byte string (entry bodies, containers, file contents).
using Bytes = std::vector<uint8_t>;
/// A borrowed view of bytes.
using ByteView = std::span<const uint8_t>;

/// Views the bytes of a text.
inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
/// Views bytes as text.
inline std::string_view AsText(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

/// Reads a little-endian 32-bit signed integer.
inline int32_t ReadLE32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}
/// Writes a little-endian 32-bit integer.
inline void WriteLE32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace zrk
