/*
 * Checks the payload container, an 8-byte header of magic and declared size before a zlib stream,
 * and the stored form, the same stream with its size kept apart. Container and StreamOf build
 * inputs whose declared size disagrees with the content. Much turns on one rule: the output area
 * is twice the declared size in 32-bit arithmetic, and content that does not fit is refused.
 * UnpackPayload signals failure by an empty result, while UnpackStoredBodyInto returns a result
 * that can be tested and holds the byte count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/pack/PayloadCodec.h"
#include "support/Fixtures.h"

namespace zrk {
namespace {

using test::ToBytes;

Bytes Container(int32_t size, const Bytes& stream) {
  Bytes c(8 + stream.size());
  WriteLE32(c.data(), int32_t(PAYLOAD_MAGIC));
  WriteLE32(c.data() + 4, size);
  std::copy(stream.begin(), stream.end(), c.begin() + 8);
  return c;
}

// The zlib stream of `content`, as a writer stores it.
Bytes StreamOf(const Bytes& content) { return MakeStoredBody(content)->stored; }

TEST(PayloadCodec, EmptyInputPacksToTheBareHeader) {
  // The first four bytes are the magic in little-endian order, the rest the size 0. No stream
  // follows, although zlib would produce a few bytes even for empty input.
  EXPECT_EQ(PackPayload({}), (Bytes{0x0D, 0x0F, 0x3E, 0x03, 0, 0, 0, 0}));
  EXPECT_TRUE(UnpackPayload(PackPayload({})).empty());
}

TEST(PayloadCodec, RoundTripsThroughContainerAndStoredForm) {
  std::mt19937 rng(7);
  for (size_t len : {1u, 2u, 100u, 4096u, 70000u, 1u << 20}) {
    Bytes data(len);
    for (auto& b : data) b = uint8_t(rng() % 7);  // compressible, like game data
    SCOPED_TRACE(len);
    const Bytes container = PackPayload(data);
    ASSERT_GE(container.size(), 8u);
    EXPECT_EQ(ReadLE32(container.data() + 4), int32_t(len));
    EXPECT_EQ(UnpackPayload(container), data);
    const auto body = MakeStoredBody(data);
    ASSERT_TRUE(body);
    // The container is the stored form behind 8 bytes of header, so both writers must compress
    // alike.
    EXPECT_EQ(Bytes(container.begin() + 8, container.end()), body->stored);
    EXPECT_EQ(UnpackStoredBody(body->stored, body->unpackedSize), data);
  }
}

TEST(PayloadCodec, SizeFieldRules) {
  const Bytes two = ToBytes("ab");
  const Bytes hundred(100, 'x');
  struct Case {
    const char* what;
    int32_t size;
    Bytes content;
    bool unpacks;
  };
  // The doubling decides each case. 0x40000000 becomes 0x80000000, negative as an int32_t;
  // 0x80000001 becomes 0x100000002, whose low 32 bits are 2. A declared 100 gives an area of 200,
  // so 150 bytes fit and 250 do not.
  const Case cases[] = {
      {"size 0", 0, hundred, false},
      {"size 0x40000000 doubles to a negative", 0x40000000, hundred, false},
      {"size 0x7FFFFFFF", 0x7FFFFFFF, hundred, false},
      {"size -1", -1, hundred, false},
      {"0x80000001 wraps to an area of 2 bytes: 2 fit", int32_t(0x80000001u), two, true},
      {"0x80000001 wraps to an area of 2 bytes: 3 do not", int32_t(0x80000001u), ToBytes("abc"),
       false},
      {"stream larger than declared but within twice", 100, Bytes(150, 'y'), true},
      {"stream larger than twice the declared size", 100, Bytes(250, 'y'), false},
      {"stream smaller than declared", 1000, hundred, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes out = UnpackPayload(Container(c.size, StreamOf(c.content)));
    // No case has empty content, so an empty result can only mean refusal.
    if (c.unpacks)
      EXPECT_EQ(out, c.content);
    else
      EXPECT_TRUE(out.empty());
  }
}

TEST(PayloadCodec, MalformedContainersUnpackToEmpty) {
  const Bytes good = PackPayload(ToBytes("hello, Vellmar"));
  ASSERT_FALSE(UnpackPayload(good).empty());
  for (size_t i = 0; i < 4; ++i) {
    Bytes bad = good;
    bad[i] ^= 0x01;
    EXPECT_TRUE(UnpackPayload(bad).empty()) << "magic byte " << i;
  }
  EXPECT_TRUE(UnpackPayload(Container(5, {})).empty()) << "size 5 with no stream";
  EXPECT_TRUE(UnpackPayload(Bytes(good.begin(), good.begin() + 7)).empty()) << "7 bytes";
  // The cut removes part of the checksum only. All of the content is still there, yet a stream
  // without its proper end must give nothing.
  EXPECT_TRUE(UnpackPayload(Bytes(good.begin(), good.end() - 1)).empty()) << "last byte cut";
  Bytes corrupt = good;
  corrupt[corrupt.size() - 1] ^= 0xFF;  // the Adler-32 trailer
  EXPECT_TRUE(UnpackPayload(corrupt).empty()) << "checksum mismatch";
}

TEST(PayloadCodec, BytesAfterTheStreamAreIgnored) {
  Bytes c = PackPayload(ToBytes("content"));
  c.insert(c.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(UnpackPayload(c), ToBytes("content"));
}

TEST(PayloadCodec, ForgedHugeSizeDoesNotReserveItUpFront) {
  // A declared size of 0x3FFFFFFF (about 2 GiB of output area) on a tiny stream: the buffer
  // must stay near what the stream can actually produce.
  Bytes scratch;
  const auto n = UnpackStoredBodyInto(StreamOf(ToBytes("tiny")), 0x3FFFFFFF, scratch);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  // The count is checked apart from the buffer's size, which may exceed the content but has to
  // stay under 1 MiB.
  EXPECT_LT(scratch.size(), size_t(1) << 20);
}

// The writers' limit is the largest declared size that the doubling rule still reads back:
// one more and every reader takes the entry for damaged. The check refuses from there on.
TEST(PayloadCodec, TheEntryLimitIsTheLargestSizeThatReadsBack) {
  const Bytes stream = StreamOf(ToBytes("tiny"));
  Bytes scratch;
  // MAX_ENTRY_BYTES is 1073741823: doubled it is 2147483646, which an int32_t still holds. One
  // more doubles to 2147483648, which wraps to a negative.
  EXPECT_TRUE(UnpackStoredBodyInto(stream, int32_t(MAX_ENTRY_BYTES), scratch));
  EXPECT_FALSE(UnpackStoredBodyInto(stream, int32_t(MAX_ENTRY_BYTES + 1), scratch));

  struct Case {
    uint64_t size;
    bool fits;
  };
  const Case cases[] = {
      {0, true},
      {uint64_t(MAX_ENTRY_BYTES), true},
      {uint64_t(MAX_ENTRY_BYTES) + 1, false},
      {UINT64_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Status s = CheckEntrySize("..\\big.dat", c.size);
    EXPECT_EQ(s.ok(), c.fits);
    // An accepted size has no error text to compare.
    if (c.fits) continue;
    EXPECT_EQ(s.error(), "..\\big.dat holds " + std::to_string(c.size) +
                             " bytes, more than the 1073741823 bytes an entry can hold");
    EXPECT_EQ(s.kind(), ErrorKind::Other);
  }
}

TEST(PayloadCodec, GrowsPastAnUnderstatedSizeUpToTwiceIt) {
  // 1 MiB of zeros declared as 600 KiB: more than declared, less than twice.
  const Bytes zeros(1 << 20, 0);
  Bytes scratch;
  // 600 KiB doubled is 1228800 bytes, enough for the 1048576 of content, so the output must be
  // allowed to grow beyond the declared 614400.
  const auto n = UnpackStoredBodyInto(StreamOf(zeros), 600 * 1024, scratch);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, zeros.size());
}

}  // namespace
}  // namespace zrk
