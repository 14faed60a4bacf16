#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/Result.h"

namespace zrk {

/// The four bytes 0D 0F 3E 03 that open every payload container.
inline constexpr uint32_t PAYLOAD_MAGIC = 0x033E0F0D;

/// The most content one entry can hold. A reader unpacks into an area of twice the declared
/// size, counted in wrapping 32-bit arithmetic, and takes a result that is not positive as
/// nothing to unpack: from 0x40000000 bytes on the doubled size wraps and the entry reads as
/// damaged everywhere, though its stored stream is whole. Every writer refuses more.
inline constexpr int64_t MAX_ENTRY_BYTES = 0x3FFFFFFF;

/// Refuses `size` bytes of content, with a message that names it `what`, when they are more
/// than an entry can hold (MAX_ENTRY_BYTES); writers call it before packing anything. The
/// failure's kind is Other.
Status CheckEntrySize(std::string_view what, uint64_t size);

/// Packs bytes into a container: magic, 32-bit size, zlib stream at `level` (no stream for
/// empty input). Returns empty on failure, and for more than MAX_ENTRY_BYTES bytes.
Bytes PackPayload(ByteView data, int level = 6);

/// Unpacks a container. Returns empty when the container is not valid or its stream does
/// not decompress within twice the declared size; bytes after the stream are ignored.
Bytes UnpackPayload(ByteView container);

/// Unpacks an entry's stored bytes (a bare zlib stream) with its declared unpacked size, as
/// if they were the container magic + size + stream.
Bytes UnpackStoredBody(ByteView stored, int32_t unpackedSize);

/// Like UnpackStoredBody, into a reusable buffer: on success returns the number of bytes
/// produced at the start of out, which only ever grows; returns nullopt on failure.
/// `maxBytes` bounds the result (and the buffer) below what the declared size allows; a body
/// that would unpack past it fails.
std::optional<size_t> UnpackStoredBodyInto(ByteView stored, int32_t unpackedSize, Bytes& out,
                                           uint64_t maxBytes = UINT64_MAX);

/// An entry body in the form the pack stores it.
struct StoredBody {
  Bytes stored;          ///< the zlib stream alone (empty for empty content)
  int32_t unpackedSize;  ///< the container's size field
};

/// The compression level that bodies are stored with unless asked otherwise.
inline constexpr int DEFAULT_LEVEL = 6;
/// The levels there are: 0 (stored uncompressed inside the zlib stream) to 12 (smallest).
inline constexpr int MAX_LEVEL = 12;

/// Packs content for storage at `level` (0 to 12). Returns nullopt when packing fails, and for
/// more than MAX_ENTRY_BYTES bytes (check with CheckEntrySize first for a message).
std::optional<StoredBody> MakeStoredBody(ByteView content, int level = DEFAULT_LEVEL);

}  // namespace zrk
