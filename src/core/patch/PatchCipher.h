#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/Result.h"

namespace zrk {

/// Unpacked size of the built-in patch index key.
inline constexpr int32_t PATCH_INDEX_KEY_SIZE = 22;

/// The SHA-1 digest (FIPS 180-4) of some bytes.
std::array<uint8_t, 20> Sha1(ByteView data);

/// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks).
std::string Base64Encode(ByteView data);

/// Decodes canonical base64 as Base64Encode writes it; nullopt for anything else (a length
/// that is no multiple of 4, a character outside the alphabet, misplaced padding, or stray
/// bits in the last character).
std::optional<Bytes> Base64Decode(std::string_view text);

/// RC5 with 32-bit words and 12 rounds (RC5-32/12/b), for a key of any length.
class Rc5 {
 public:
  static constexpr int ROUNDS = 12;
  /// Expands the key into the key table.
  explicit Rc5(ByteView key);
  /// Enciphers one 8-byte block in place: words A (bytes 0-3) and B (bytes 4-7), each least
  /// significant byte first.
  void EncryptBlock(uint8_t block[8]) const;
  /// Deciphers one block in place; the inverse of EncryptBlock.
  void DecryptBlock(uint8_t block[8]) const;

 private:
  std::array<uint32_t, 2 * ROUNDS + 2> s_{};
};

/// The built-in patch index key in its packed form: the bare zlib stream of the payload
/// container, whose unpacked size is PATCH_INDEX_KEY_SIZE.
ByteView PackedDefaultPatchIndexKey();

/// Unpacks a packed key (see PackedDefaultPatchIndexKey) to its text, which ends at its first
/// zero byte; empty when the bytes do not unpack.
std::string UnpackPatchIndexKey(ByteView packed);

/// The built-in key text, unpacked afresh on every call. A key set by the user overrides it.
std::string DefaultPatchIndexKey();

/// Checks a key text given by the user: it must be non-empty and hold no zero byte.
Status CheckPatchIndexKey(std::string_view keyText);

/// Enciphers patch index bytes: RC5-32/12/20 keyed with the SHA-1 of the key text, CFB-8 from
/// the IV E(0), no padding, then base64. Deterministic; empty input gives an empty text.
std::string EncipherPatchIndex(ByteView index, std::string_view keyText);

/// The inverse of EncipherPatchIndex. Fails only when the text is not valid base64; a wrong
/// key gives other bytes, not an error.
Result<Bytes> DecipherPatchIndex(std::string_view text, std::string_view keyText);

}  // namespace zrk
