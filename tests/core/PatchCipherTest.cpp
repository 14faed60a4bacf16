// The patch index cipher and its parts: SHA-1, base64, RC5 and the CFB-8 chaining.
#include <gtest/gtest.h>

#include <string>

#include "core/pack/PayloadCodec.h"
#include "core/patch/PatchCipher.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::ToBytes;

// Writes two lower-case digits per byte, high half first, so 0x0F becomes "0f". The expected
// strings in these tests are lower case too, and the comparison is exact.
std::string Hex(ByteView b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Takes two digits at a time; the bound i + 1 < size drops a single digit left at the end. "fbff"
// gives the bytes FB FF.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Sha1, MatchesPublishedDigests) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      // Lengths around the block boundary, where the padding spills into a second block.
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // SHA-1 padding adds a marker byte and an 8-byte length. 55 bytes therefore fill one block
  // exactly (55 + 1 + 8 = 64), 56 need a second block, and 119 fill two exactly.
  for (const auto& c : cases)
    EXPECT_EQ(Hex(Sha1(AsBytes(c.input))), c.digest) << "length " << c.input.size();
}

TEST(Base64, EncodesAndDecodesRfcVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(AsBytes(plain)), encoded);
    const auto decoded = Base64Decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(AsText(*decoded), plain);
  }
  // Every byte value goes through once. 256 is 3 * 85 + 1, so the text also ends in a padded
  // group.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
  // FB FF splits into the six-bit values 62, 63 and 60, which are '+', '/' and '8'. This pins the
  // two symbols on which base64 alphabets differ.
  EXPECT_EQ(Base64Encode(FromHex("fbff")), "+/8=");
}

TEST(Base64, RefusesAnythingButCanonicalText) {
  // Besides wrong lengths, misplaced padding and foreign characters, the list holds texts whose
  // unused bits are not zero. "Zg==" is the one spelling of "f"; "Zh==" carries the same eight
  // bits with a 1 among the four left over. Accepting it would let two texts stand for the same
  // bytes.
  for (const char* bad : {"Zg=", "Zm9", "Z===", "====", "=Zg=", "Zg==Zg==", "Zm=v",
                          "Zh==", "Zm9=", "Zm9v\n", "Zm9v Zm9v", "Zm9!", "Zm9v-_8="}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(Rc5, MatchesRivestVectors) {
  // RC5-32/12/16: each line's ciphertext is the next line's plaintext.
  const struct {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
      {"915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
      {"783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
      {"dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
      {"5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
  };
  for (const auto& c : cases) {
    const Rc5 rc5(FromHex(c.key));
    // Both calls work in place on this 8-byte buffer, so decryption starts from the cipher text
    // just made and must restore the plain text.
    Bytes block = FromHex(c.plain);
    rc5.EncryptBlock(block.data());
    EXPECT_EQ(Hex(block), c.cipher) << c.key;
    rc5.DecryptBlock(block.data());
    EXPECT_EQ(Hex(block), c.plain) << c.key;
  }
}

constexpr std::string_view KEY = "test key for patches!!";

TEST(PatchCipher, MatchesAnIndependentlyComputedText) {
  // Computed once by a separate implementation of the same construction.
  EXPECT_EQ(EncipherPatchIndex(AsBytes("..\\a\\b.txt|0|100|250\r\n"), KEY),
            "SuMb+KTfsOoWeNSaq4j9plbGu2xJkw==");
  // One byte under a one-character key: the cipher has neither a minimum key length nor a minimum
  // text length.
  EXPECT_EQ(EncipherPatchIndex(AsBytes("x"), "k"), "gQ==");
}

TEST(PatchCipher, OutputLengthIsBase64OfTheInputLength) {
  for (size_t length : {0u, 1u, 2u, 3u, 4u, 22u, 100u, 1001u}) {
    const std::string text = EncipherPatchIndex(Bytes(length, 'x'), KEY);
    // CFB-8 works byte by byte and adds no padding, so only base64 changes the length. For 22
    // bytes the integer division gives (22 + 2) / 3 = 8 groups, or 32 characters; for 0 bytes it
    // gives 0.
    EXPECT_EQ(text.size(), 4 * ((length + 2) / 3)) << length;
  }
  EXPECT_TRUE(EncipherPatchIndex(AsBytes("a"), KEY).ends_with("=="));
  EXPECT_EQ(EncipherPatchIndex({}, ""), "") << "an empty index needs no key";
}

TEST(PatchCipher, IsDeterministicAndLocal) {
  const Bytes index = ToBytes("..\\data\\a.ini|0|12|40\r\n..\\data\\b.ini|12|7|9\r\n");
  const std::string first = EncipherPatchIndex(index, KEY);
  EXPECT_EQ(EncipherPatchIndex(index, KEY), first);

  // In CFB-8 a cipher byte depends only on the bytes up to its own position.
  for (size_t cut : {index.size(), index.size() - 1, index.size() - 2}) {
    Bytes changed(index.begin(), index.begin() + cut);
    changed.back() ^= 0x20;
    const std::string text = EncipherPatchIndex(changed, KEY);
    // The last four characters encode the final one to three bytes, the changed one among them.
    // Everything before that group must stay the same.
    const size_t kept = text.size() - 4;
    EXPECT_EQ(text.substr(0, kept),
              EncipherPatchIndex(Bytes(index.begin(), index.begin() + cut), KEY).substr(0, kept))
        << cut;
    EXPECT_NE(text, EncipherPatchIndex(Bytes(index.begin(), index.begin() + cut), KEY));
  }
}

TEST(PatchCipher, DeciphersWithTheSameKeyOnly) {
  Bytes index = ToBytes("..\\\xca\xfd\xbe\xdd\\a|0|5|5\r\n");
  index.push_back(0);  // zero bytes are enciphered like any other
  index.push_back(0xFF);
  const std::string text = EncipherPatchIndex(index, KEY);
  const auto back = DecipherPatchIndex(text, KEY);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, index);

  // This key differs from KEY in its last character only. Deciphering carries no check of its own,
  // so a wrong key still succeeds and yields the right number of wrong bytes; callers have to
  // notice from the text itself.
  const auto wrong = DecipherPatchIndex(text, "test key for patches!?");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->size(), index.size());
  EXPECT_NE(*wrong, index);

  EXPECT_FALSE(DecipherPatchIndex("not base64!", KEY));
  EXPECT_TRUE(DecipherPatchIndex("", KEY)->empty());
}

TEST(PatchIndexKey, DefaultIsPackedAndUnpacksToTwentyTwoBytes) {
  const std::string key = DefaultPatchIndexKey();
  EXPECT_EQ(key.size(), size_t(PATCH_INDEX_KEY_SIZE));
  EXPECT_TRUE(CheckPatchIndexKey(key));
  // The constant is the stored form, not the text itself.
  EXPECT_NE(AsText(PackedDefaultPatchIndexKey()), key);
  EXPECT_EQ(AsText(UnpackStoredBody(PackedDefaultPatchIndexKey(), PATCH_INDEX_KEY_SIZE)), key);
}

TEST(PatchIndexKey, UnpackedTextEndsAtItsFirstZeroByte) {
  const auto packed = MakeStoredBody(AsBytes(std::string_view("short\0padding padding.", 22)));
  ASSERT_TRUE(packed);
  EXPECT_EQ(UnpackPatchIndexKey(packed->stored), "short");
  // A stream that does not unpack gives an empty key, not an error. CheckPatchIndexKey refuses the
  // empty key, so that check is where the failure shows.
  EXPECT_EQ(UnpackPatchIndexKey(ToBytes("not a zlib stream")), "");
}

TEST(PatchIndexKey, UserKeysMustBeNonEmptyText) {
  EXPECT_TRUE(CheckPatchIndexKey("any length will do"));
  EXPECT_FALSE(CheckPatchIndexKey(""));
  // The explicit length 3 keeps the zero byte in the view. Built from the literal alone, the view
  // would end at "a", which is a valid key.
  EXPECT_FALSE(CheckPatchIndexKey(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace zrk
