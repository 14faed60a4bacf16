#include "core/system/Platform.h"

#include <iconv.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zrk {

int SpaceOfDisk(const std::string& path, DiskSpace& space) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return errno;
  space.blockSize = st.f_bsize;
  space.fragmentSize = st.f_frsize;
  space.blocks = st.f_blocks;
  space.freeBlocks = st.f_bfree;
  space.availableBlocks = st.f_bavail;
  space.files = st.f_files;
  space.freeFiles = st.f_ffree;
  return 0;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

// The table is asked of the system's converter, iconv here (MultiByteToWideChar would answer on
// Windows), one lead byte at a time.
bool FillCp936Table(std::array<char32_t, 0x10000>& pairToCode, char32_t& byte80) {
  iconv_t cd = iconv_open("UTF-32LE", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const auto codeAt = [](const uint8_t* p) {
    return char32_t(p[0]) | char32_t(p[1]) << 8 | char32_t(p[2]) << 16 | char32_t(p[3]) << 24;
  };
  auto convertOne = [&](const char* in, size_t len) -> char32_t {
    char buf[2];
    std::memcpy(buf, in, len);
    char* inp = buf;
    size_t inLeft = len;
    uint8_t out[8];
    char* outp = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || inLeft != 0 || outLeft != 4)
      return 0;
    return codeAt(out);
  };
  const char b80 = char(0x80);
  byte80 = convertOne(&b80, 1);
  // One call per lead byte converts all its pairs at once (a pair at a time would take
  // 24,000 calls, most of a short listing's time); a pair the converter refuses is skipped
  // and the call goes on after it.
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    char pairs[2 * 190];
    uint16_t keys[190];
    size_t n = 0;
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      pairs[2 * n] = char(lead);
      pairs[2 * n + 1] = char(trail);
      keys[n++] = uint16_t(lead << 8 | trail);
    }
    size_t next = 0;
    while (next < n) {
      uint8_t out[4 * 190];
      char* inp = pairs + 2 * next;
      size_t inLeft = 2 * (n - next);
      char* outp = reinterpret_cast<char*>(out);
      size_t outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool stopped = iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1);
      const size_t consumed = size_t(inp - (pairs + 2 * next));
      const size_t produced = size_t(outp - reinterpret_cast<char*>(out)) / 4;
      if (consumed % 2 != 0 || consumed / 2 != produced) {
        // Not one character per pair: fall back to asking pair by pair.
        for (size_t k = next; k < n; ++k) pairToCode[keys[k]] = convertOne(pairs + 2 * k, 2);
        break;
      }
      for (size_t k = 0; k < produced; ++k) pairToCode[keys[next + k]] = codeAt(out + 4 * k);
      next += produced;
      if (!stopped) break;
      ++next;  // the refused pair stays 0
    }
  }
  iconv_close(cd);
  return true;
}

uint64_t ProcessOfThread(uint64_t thread) {
  if (thread == 0) return 0;
  const std::string path = "/proc/" + std::to_string(thread) + "/status";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return 0;
  char line[256];
  uint64_t group = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "Tgid:", 5) == 0) {
      group = std::strtoull(line + 5, nullptr, 10);
      break;
    }
  std::fclose(f);
  return group;
}

bool ThreadKilledBySignal(uint64_t thread) {
  if (thread == 0) return false;
  const std::string path = "/proc/" + std::to_string(thread) + "/stat";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return false;
  // The fields after the command's name, which is in parentheses and may hold anything.
  const char* at = std::strrchr(line, ')');
  if (!at) return false;
  unsigned long long field[64] = {};
  int n = 0;
  for (++at; n < 64 && *at;) {
    while (*at == ' ') ++at;
    if (!*at || *at == '\n') break;
    char* end = nullptr;
    field[n++] = std::strtoull(at, &end, 10);
    if (end == at) ++end;  // the state letter
    at = end;
  }
  // Counted from the state (field 3 of the whole line): flags is field 9, exit_code 52.
  constexpr unsigned long long EXITING = 0x4;
  if (n < 50 || !(field[9 - 3] & EXITING)) return false;
  return (field[52 - 3] & 0x7f) != 0;
}

}  // namespace zrk
