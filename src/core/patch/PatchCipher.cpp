/*
 * Turns patch index bytes into base64 text and back, with SHA-1, RC5 and base64 written out here.
 * The key text is hashed to 20 bytes, the digest is expanded into an RC5 key table, and the block
 * cipher then runs as a byte stream, so the cipher text is as long as the index. Enciphering
 * encodes the result as its last step; deciphering decodes first and then runs the same stream.
 * The default key is kept packed and goes through the payload codec, but the cipher functions take
 * the key text from their caller.
 */
#include "core/patch/PatchCipher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/pack/PayloadCodec.h"

namespace zrk {
namespace {

// The built-in key, packed once with MakeStoredBody and kept in that stored form. It is only
// the default: a key from the settings or the command line replaces it.
constexpr uint8_t PACKED_PATCH_INDEX_KEY[] = {
    0x78, 0x9C, 0x01, 0x16, 0x00, 0xE9, 0xFF, 0x6D, 0x25, 0x40, 0x4C,
    0x55, 0x2A, 0x56, 0x48, 0x42, 0x40, 0x75, 0x6C, 0x35, 0x52, 0x66,
    0x7A, 0x68, 0x2E, 0x7E, 0x2E, 0x35, 0x62, 0x4C, 0x97, 0x06, 0xDF,
};

// The standard RC5 constants for 32-bit words. They fill the key table before the key is mixed in,
// so with other values existing patch indexes would no longer decipher.
constexpr uint32_t RC5_P32 = 0xB7E15163;
constexpr uint32_t RC5_Q32 = 0x9E3779B9;

constexpr char BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built from shifts, so neither the host's byte order nor the alignment of p matters. Bytes 01 02
// 00 00 give 0x0201, which is 513.
uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// SHA-1 reads its words most significant byte first, the reverse of RC5, so the two loaders cannot
// be swapped.
uint32_t LoadBE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Folds one 64-byte block into h. Blocks are chained by passing the same h again, so they must
// come in message order.
void Sha1Block(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = LoadBE(block + 4 * t);
  for (int t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

// Returns -1 for '=' too, which is how padding in a wrong place makes Base64Decode fail.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Runs CFB-8 over `in`: each byte is XORed with the first byte of E(register), and the cipher
// byte (the output when enciphering, the input when deciphering) is shifted into the register.
void RunCfb8(ByteView in, uint8_t* out, std::string_view keyText, bool encipher) {
  const auto digest = Sha1(AsBytes(keyText));
  const Rc5 rc5(digest);
  uint8_t reg[8] = {};
  rc5.EncryptBlock(reg);  // the IV is E(0)
  for (size_t j = 0; j < in.size(); ++j) {
    uint8_t t[8];
    // The register is enciphered in a copy, because its own bytes must survive to be shifted
    // below.
    std::memcpy(t, reg, 8);
    rc5.EncryptBlock(t);
    // When deciphering, in[j] is read again after out[j] is written, so the two buffers must not
    // overlap.
    out[j] = in[j] ^ t[0];
    std::memmove(reg, reg + 1, 7);
    reg[7] = encipher ? out[j] : in[j];
  }
}

}  // namespace

std::array<uint8_t, 20> Sha1(ByteView data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  size_t i = 0;
  for (; i + 64 <= data.size(); i += 64) Sha1Block(h, data.data() + i);
  // The tail, a 0x80 byte, zeros and the length in bits fill one or two final blocks.
  uint8_t tail[128] = {};
  const size_t rest = data.size() - i;
  // Skipped when nothing is left over, since an empty view may have a null pointer, which memcpy
  // must not be given.
  if (rest) std::memcpy(tail, data.data() + i, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte length need 9 bytes: 55 left-over bytes still fit one block (55 +
  // 9 = 64), 56 need a second.
  const size_t tailSize = rest < 56 ? 64 : 128;
  const uint64_t bits = uint64_t(data.size()) * 8;
  for (int k = 0; k < 8; ++k) tail[tailSize - 1 - k] = uint8_t(bits >> (8 * k));
  for (size_t off = 0; off < tailSize; off += 64) Sha1Block(h, tail + off);
  std::array<uint8_t, 20> digest;
  for (int k = 0; k < 5; ++k)
    for (int b = 0; b < 4; ++b) digest[4 * k + b] = uint8_t(h[k] >> (24 - 8 * b));
  return digest;
}

std::string Base64Encode(ByteView data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out += BASE64_ALPHABET[v >> 18];
    out += BASE64_ALPHABET[(v >> 12) & 63];
    out += BASE64_ALPHABET[(v >> 6) & 63];
    out += BASE64_ALPHABET[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest) {
    // One left-over byte gives two characters and "==", two give three and "=". Byte 0x4D makes v
    // 0x4D0000, whose top six-bit groups are 19 and 16: "TQ==".
    const uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
    out += BASE64_ALPHABET[v >> 18];
    out += BASE64_ALPHABET[(v >> 12) & 63];
    out += rest == 2 ? BASE64_ALPHABET[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Padding is recognised in the last group alone; elsewhere '=' is looked up as a digit and
    // refused.
    if (last) pad = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
    uint32_t v = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      const int d = Base64Value(text[i + k]);
      if (d < 0) return std::nullopt;
      v = v << 6 | uint32_t(d);
    }
    // Lines the bits up as if four digits had been read. "TQ==" gives 0x4D0, shifted to 0x4D0000,
    // hence byte 0x4D; "TR==" gives 0x4D1000 and is refused for its stray bit.
    v <<= 6 * pad;
    // Bits below the last whole byte must be zero, so that each byte string has one text.
    if (pad == 1 && (v & 0xFF) != 0) return std::nullopt;
    if (pad == 2 && (v & 0xFFFF) != 0) return std::nullopt;
    out.push_back(uint8_t(v >> 16));
    if (pad < 2) out.push_back(uint8_t(v >> 8));
    if (pad < 1) out.push_back(uint8_t(v));
  }
  return out;
}

Rc5::Rc5(ByteView key) {
  // Key bytes are loaded into words least significant byte first.
  const size_t c = std::max<size_t>(1, (key.size() + 3) / 4);
  // Even an empty key gets one zero word, because the mixing below takes j modulo c.
  std::vector<uint32_t> l(c);
  for (size_t i = key.size(); i-- > 0;) l[i / 4] = (l[i / 4] << 8) + key[i];
  const size_t t = s_.size();
  s_[0] = RC5_P32;
  for (size_t i = 1; i < t; ++i) s_[i] = s_[i - 1] + RC5_Q32;
  uint32_t a = 0, b = 0;
  size_t i = 0, j = 0;
  // Three passes over the longer of the two arrays. A 20-byte digest makes 5 words against a table
  // of 26, so there are 78 steps.
  for (size_t k = 0; k < 3 * std::max(t, c); ++k) {
    a = s_[i] = std::rotl(s_[i] + a + b, 3);
    // Uses the a computed just above, both in the sum and in the rotate count, so these two
    // statements cannot change places.
    b = l[j] = std::rotl(l[j] + a + b, int((a + b) & 31));
    i = (i + 1) % t;
    j = (j + 1) % c;
  }
}

void Rc5::EncryptBlock(uint8_t block[8]) const {
  uint32_t a = LoadLE(block) + s_[0];
  uint32_t b = LoadLE(block + 4) + s_[1];
  for (int r = 1; r <= ROUNDS; ++r) {
    a = std::rotl(a ^ b, int(b & 31)) + s_[2 * r];
    b = std::rotl(b ^ a, int(a & 31)) + s_[2 * r + 1];
  }
  StoreLE(block, a);
  StoreLE(block + 4, b);
}

void Rc5::DecryptBlock(uint8_t block[8]) const {
  uint32_t a = LoadLE(block);
  uint32_t b = LoadLE(block + 4);
  for (int r = ROUNDS; r >= 1; --r) {
    // Undoes b before a: b was mixed with the finished a, which is still at hand, while a needs
    // the older b that this step restores.
    b = std::rotr(b - s_[2 * r + 1], int(a & 31)) ^ a;
    a = std::rotr(a - s_[2 * r], int(b & 31)) ^ b;
  }
  StoreLE(block, a - s_[0]);
  StoreLE(block + 4, b - s_[1]);
}

ByteView PackedDefaultPatchIndexKey() { return ByteView(PACKED_PATCH_INDEX_KEY); }

std::string UnpackPatchIndexKey(ByteView packed) {
  // The size given is a declared one, and the codec allows twice as much, so a stream of up to 44
  // bytes still unpacks. A failed unpack gives an empty text, which CheckPatchIndexKey refuses.
  const Bytes key = UnpackStoredBody(packed, PATCH_INDEX_KEY_SIZE);
  std::string text(AsText(key));
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

std::string DefaultPatchIndexKey() { return UnpackPatchIndexKey(PackedDefaultPatchIndexKey()); }

Status CheckPatchIndexKey(std::string_view keyText) {
  if (keyText.empty()) return Error{"the patch key is empty"};
  if (keyText.find('\0') != std::string_view::npos) return Error{"the patch key holds a zero byte"};
  return Status::Ok();
}

std::string EncipherPatchIndex(ByteView index, std::string_view keyText) {
  if (index.empty()) return {};
  // Base64 then lengthens the text by a third, rounded up to a group of four: 10 index bytes give
  // 16 characters.
  Bytes cipher(index.size());
  RunCfb8(index, cipher.data(), keyText, true);
  return Base64Encode(cipher);
}

Result<Bytes> DecipherPatchIndex(std::string_view text, std::string_view keyText) {
  auto cipher = Base64Decode(text);
  if (!cipher) return Error{"the patch index is not valid base64", ErrorKind::Malformed};
  if (cipher->empty()) return Bytes{};
  Bytes plain(cipher->size());
  RunCfb8(*cipher, plain.data(), keyText, false);
  return plain;
}

}  // namespace zrk
