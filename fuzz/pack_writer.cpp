// Random appends and rewrites through the writer, then a reread that must equal the table
// and give back every entry's latest content.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/pack/Pack.h"
#include "core/pack/PackBuilder.h"

namespace {

// Turns the fuzz bytes into choices. Past the end, Byte gives 0 and Take gives fewer bytes than
// asked, so every input decodes to some run of operations.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool empty() const { return pos >= size; }
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  zrk::Bytes Take(size_t n) {
    // With 10 bytes left, a request for 64 yields 10; the inner min keeps the unsigned subtraction
    // from wrapping.
    n = std::min(n, size - std::min(pos, size));
    zrk::Bytes out(data + pos, data + pos + n);
    pos += n;
    return out;
  }
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "writer round trip: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  // Made once per process: every run writes its starting pack to this same path.
  static const std::string path = [] {
    // In memory where possible: every write is flushed, which a disk makes slow.
    char name[] = "/dev/shm/zrk-fuzz-writer-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return std::string(name);
  }();

  // A starting pack of a few entries whose bodies lie right after the directory.
  std::vector<zrk::NewEntry> start;
  const size_t initial = in.Byte() % 5;
  for (size_t i = 0; i < initial; ++i)
    start.push_back({"..\\s" + std::to_string(i), in.Take(in.Byte() % 64)});
  if (!zrk::WritePack(path, start)) return 0;
  // The expected contents. Entry numbers start at 1, so entry i is model[i - 1].
  std::vector<zrk::Bytes> model;
  for (const auto& e : start) model.push_back(e.content);

  auto opened = zrk::Pack::Open(path);
  if (!opened) Fail("cannot open a pack just written");
  zrk::Pack& pack = **opened;
  for (int op = 0; op < 16 && !in.empty(); ++op) {
    const uint8_t kind = in.Byte();
    // The length byte is consumed before the content it measures; a rewrite then takes its index
    // byte after both.
    zrk::Bytes content = in.Take(in.Byte() % 200);
    if (kind % 2 == 0 || model.empty()) {
      // The running count keeps names distinct, while the x's vary their length: with 3 entries
      // and kind 8 the name is "..\n3x".
      const std::string name = "..\\n" + std::to_string(model.size()) + std::string(kind % 7, 'x');
      if (!pack.AppendEntry(name, content)) Fail("append failed");
      model.push_back(content);
    } else {
      // Stays within 1 to model.size(): with 3 entries, byte 5 picks entry 3.
      const size_t index = 1 + in.Byte() % model.size();
      if (!pack.RewriteEntryBody(index, content)) Fail("rewrite failed");
      model[index - 1] = content;
    }
  }

  // Parses the directory afresh from the file while the writer is still open, so its in-memory
  // table can be compared with what was written.
  auto reread = zrk::Pack::Open(path, zrk::OpenMode::ReadOnly);
  if (!reread) Fail("the pack no longer opens");
  const zrk::EntryTable& a = pack.Entries();
  const zrk::EntryTable& b = (*reread)->Entries();
  if (a.Size() != b.Size() || a.Size() != model.size()) Fail("entry count differs");
  for (size_t i = 1; i <= a.Size(); ++i) {
    const zrk::PackEntry &x = a.At(i), &y = b.At(i);
    if (a.Name(i) != b.Name(i) || x.recordPos != y.recordPos || x.bodyOffset != y.bodyOffset ||
        x.storedSize != y.storedSize || x.unpackedSize != y.unpackedSize)
      Fail("the table differs from the file");
    const auto content = (*reread)->ReadContent(i);
    if (!content || *content != model[i - 1]) Fail("an entry lost its content");
  }
  return 0;
}
