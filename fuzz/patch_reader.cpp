// Fuzzes the patch-file reader behind `zrk patch-list`. The first input byte picks the mode:
// even, the rest is a whole patch file; odd, the rest is a plain index text, enciphered with
// the built-in key and framed as a patch with a small body block, so that the index parser
// and the body checks see well-formed ciphertext. Every file also goes through the reader of
// files on disk, which must come to the same result.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/patch/PatchCipher.h"
#include "core/patch/PatchFile.h"

using namespace zrk;

namespace {

// The reader of a file on disk must agree with the reader of the bytes in memory.
void CheckFileReader(ByteView file, const std::string& key, const Result<PatchContents>& contents) {
  const int fd = ::memfd_create("patch", MFD_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < file.size()) {
    const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const auto lines = ReadPatchFileIndex("/proc/self/fd/" + std::to_string(fd), key);
  ::close(fd);
  if (done != file.size()) return;
  if (lines.ok() != contents.ok()) std::abort();
  if (!lines) {
    if (lines.error() != contents.error()) std::abort();
    return;
  }
  if (lines->size() != contents->lines.size()) std::abort();
  for (size_t i = 0; i < lines->size(); ++i)
    if ((*lines)[i].name != contents->lines[i].name ||
        (*lines)[i].offset != contents->lines[i].offset ||
        (*lines)[i].storedSize != contents->lines[i].storedSize ||
        (*lines)[i].unpackedSize != contents->lines[i].unpackedSize)
      std::abort();
}

void Check(ByteView file, const std::string& key) {
  const auto contents = ReadPatch(file, key);
  CheckFileReader(file, key, contents);
  if (!contents) return;
  if (contents->lines.size() != contents->bodies.size()) std::abort();
  const uint8_t* begin = file.data() + PATCH_HEADER_SIZE;
  const uint8_t* end = begin + contents->bodyBlockSize;
  for (size_t i = 0; i < contents->bodies.size(); ++i) {
    const ByteView body = contents->bodies[i];
    // Every body lies in the body block and has the size its line gives.
    if (body.size() != size_t(contents->lines[i].storedSize)) std::abort();
    if (!body.empty() && (body.data() < begin || body.data() + body.size() > end)) std::abort();
    (void)FormatPatchIndexLine(contents->lines[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string key = DefaultPatchIndexKey();
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    Check(rest, key);
    (void)ParsePatchIndex(AsText(rest));
    return 0;
  }
  const std::string_view plain = AsText(rest);
  int32_t lines = 0;
  for (size_t p = plain.find("\r\n"); p != std::string_view::npos; p = plain.find("\r\n", p + 2))
    ++lines;
  const int32_t block = data[0] >> 1;  // 0 to 127 bytes
  Bytes file(PATCH_HEADER_SIZE + size_t(block), 0xB5);
  const std::string_view banner = PatchBanner();
  std::copy(banner.begin(), banner.end(), file.begin());
  WriteLE32(file.data() + PATCH_BANNER_SIZE, lines);
  WriteLE32(file.data() + PATCH_BANNER_SIZE + 4, block);
  const std::string cipher = EncipherPatchIndex(rest, key);
  file.insert(file.end(), cipher.begin(), cipher.end());
  Check(file, key);
  return 0;
}
