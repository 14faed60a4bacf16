/*
 * Supports tests with temporary folders, whole-file reads and writes, pack files built byte by
 * byte, and child processes whose output is captured. Packs are built in layers: WritePackFile
 * saves what MakePack returns, and MakePack works out offsets and sizes for LayOutPack to place at
 * fixed positions. TempDir and UnwritableFile change the file system when constructed and undo it
 * when destroyed. RunProgram waits for its child and checks standard error through
 * SanitizerReport, while StartProgram returns at once with the child still running.
 */
#include "support/Fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/pack/PayloadCodec.h"

namespace zrk::test {

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string ToText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zrk-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so path_ can only be taken from pattern after this
  // call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads report failures through ec instead of throwing, which matters because
  // an exception leaving a destructor ends the program.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so that they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  WriteFile(path, ToBytes(text));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

UnwritableFile::UnwritableFile(std::filesystem::path path) : path_(std::move(path)) {
  ::chmod(path_.c_str(), 0444);
  // Root passes ordinary permission checks, so mode 0444 alone would not stop it from writing. The
  // immutable flag does, where the file system supports it.
  if (::geteuid() == 0) {
    const std::string cmd = "chattr +i '" + path_.string() + "' 2>/dev/null";
    immutable_ = std::system(cmd.c_str()) == 0;
  }
  // Probes the result instead of assuming it: ok_ is true only if opening for writing really
  // fails.
  const int fd = ::open(path_.c_str(), O_RDWR);
  ok_ = fd < 0;
  if (fd >= 0) ::close(fd);
}

UnwritableFile::~UnwritableFile() {
  // The flag has to go first, since an immutable file refuses the chmod below.
  if (immutable_) {
    const std::string cmd = "chattr -i '" + path_.string() + "' 2>/dev/null";
    (void)!std::system(cmd.c_str());
  }
  ::chmod(path_.c_str(), 0644);
}

// The count is written as passed, not taken from records, so a test can build a directory whose
// count disagrees with its contents.
Bytes LayOutPack(int32_t count, const std::vector<RawRecord>& records, const Bytes& tail,
                 uint8_t headerByte) {
  // 50 header bytes and a 4-byte count come before the 304-byte records. With two records the tail
  // starts at 54 + 608 = 662.
  Bytes out(54 + records.size() * 304, 0);
  std::memset(out.data(), headerByte, 50);
  WriteLE32(out.data() + 50, count);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* rec = out.data() + 54 + i * 304;
    const RawRecord& r = records[i];
    std::memcpy(rec, r.name.data(), std::min<size_t>(r.name.size(), 260));
    // Leaves one zero byte after the name, then fills the rest of the 260-byte field. A 5-byte
    // name puts afterName at byte 6 with room for 254 bytes; a name of 260 bytes or more is cut
    // and has no terminator.
    if (r.name.size() < 260)
      std::memcpy(rec + r.name.size() + 1, r.afterName.data(),
                  std::min(r.afterName.size(), 259 - r.name.size()));
    WriteLE32(rec + RECORD_BODY_OFFSET, r.bodyOffset);
    WriteLE32(rec + RECORD_STORED_SIZE, r.storedSize);
    WriteLE32(rec + RECORD_UNPACKED_SIZE, r.unpackedSize);
    std::memcpy(rec + RECORD_RESERVED, r.reserved.data(), 32);
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Body offsets count from the start of the file, and gap zero bytes separate the directory from
// the first body. For two entries, a gap of 10 and a first stored body of 100 bytes, the bodies
// start at 672 and 772.
Bytes MakePack(const std::vector<std::pair<std::string, Bytes>>& entries, size_t gap) {
  std::vector<RawRecord> records;
  Bytes bodies(gap, 0);
  const int32_t dirEnd = int32_t(54 + entries.size() * 304);
  for (const auto& [name, content] : entries) {
    const auto body = MakeStoredBody(content);
    RawRecord r;
    r.name = name;
    // Must be computed before this body is appended, while bodies.size() still marks where it will
    // start.
    r.bodyOffset = dirEnd + int32_t(bodies.size());
    r.storedSize = int32_t(body->stored.size());
    r.unpackedSize = body->unpackedSize;
    bodies.insert(bodies.end(), body->stored.begin(), body->stored.end());
    records.push_back(r);
  }
  return LayOutPack(int32_t(records.size()), records, bodies);
}

void WritePackFile(const std::filesystem::path& path,
                   const std::vector<std::pair<std::string, Bytes>>& entries, size_t gap) {
  WriteFile(path, MakePack(entries, gap));
}

Bytes ContentOf(const Pack& pack, size_t index) {
  auto content = pack.ReadContent(index);
  if (!content) {
    // Records a non-fatal failure, so the calling test carries on with empty content.
    ADD_FAILURE() << "entry " << index << " cannot be read: " << content.error();
    return {};
  }
  return std::move(*content);
}

void ExpectTableMatchesFile(const EntryTable& table, const std::filesystem::path& path) {
  auto reread = Pack::Open(path.string(), OpenMode::ReadOnly);
  // A failed ASSERT leaves only this helper; the calling test continues.
  ASSERT_TRUE(reread.ok()) << reread.error();
  const EntryTable& t = (*reread)->Entries();
  ASSERT_EQ(t.Size(), table.Size());
  // Table entries are numbered from 1, so the last index equals Size().
  for (size_t i = 1; i <= t.Size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(t.Name(i), table.Name(i));
    EXPECT_EQ(t.At(i).recordPos, table.At(i).recordPos);
    EXPECT_EQ(t.At(i).bodyOffset, table.At(i).bodyOffset);
    EXPECT_EQ(t.At(i).storedSize, table.At(i).storedSize);
    EXPECT_EQ(t.At(i).unpackedSize, table.At(i).unpackedSize);
  }
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child must drop its copy of the input's write end, or it would never see end of file on
    // standard input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Input is fed from its own thread because a large write blocks once the pipe is full, and the
  // child may itself be blocked until its output is read.
  std::thread feeder([&] {
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(in[1]);
  });
  RunResult r;
  auto drain = [](int fd, std::string& into) {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, size_t(n));
    ::close(fd);
  };
  // Both outputs are drained at the same time, so a child filling one pipe cannot stall while the
  // other is being read.
  std::thread errReader(drain, err[0], std::ref(r.err));
  drain(out[0], r.out);
  errReader.join();
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Follows the shell convention: a child killed by signal 9 gives 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Most calls look only at the output or the exit status; a sanitizer's report on standard
  // error must fail the test all the same.
  if (const std::string report = SanitizerReport(r.err); !report.empty())
    ADD_FAILURE() << argv[0] << " reported: " << report << "\n" << r.err;
  return r;
}

// Returns the whole line holding a marker, or an empty string if none occurs. Markers are tried in
// list order, so an earlier marker wins even if a later one appears sooner in the text.
std::string SanitizerReport(std::string_view text) {
  for (const std::string_view marker :
       {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
        "ThreadSanitizer: reported", "runtime error: ", "ERROR: UndefinedBehaviorSanitizer"}) {
    const size_t at = text.find(marker);
    if (at == std::string_view::npos) continue;
    const size_t lineStart = text.rfind('\n', at);
    const size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    // On a last line without a newline, find gives npos and substr clamps the length to the end of
    // the text.
    return std::string(text.substr(from, text.find('\n', at) - from));
  }
  return {};
}

// The caller owns the returned pid and has to wait for it. A failed exec shows up only as exit
// status 127.
pid_t StartProgram(const std::vector<std::string>& argv, const std::filesystem::path& errFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    const int err =
        errFile.empty() ? null : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

Bytes CompressibleNoise(std::mt19937& rng, size_t size) {
  Bytes b(size);
  // Sixteen base values keep the data compressible, and each 64th byte gets up to 199 more. The
  // largest sum, 15 + 199 = 214, still fits in a byte.
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(rng() % 16 + (i % 64 == 0 ? rng() % 200 : 0));
  return b;
}

}  // namespace zrk::test
