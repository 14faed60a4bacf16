#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/pack/Pack.h"

namespace zrk::test {

/// Bytes of a text.
Bytes ToBytes(std::string_view s);
/// Text of bytes.
std::string ToText(const Bytes& b);

/// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
void WriteFile(const std::filesystem::path& path, std::string_view text);
Bytes ReadFile(const std::filesystem::path& path);

/// Makes a file unwritable for this process while alive: mode 0444, and for root (who
/// ignores modes) the immutable attribute. ok() is false where neither works.
class UnwritableFile {
 public:
  explicit UnwritableFile(std::filesystem::path path);
  ~UnwritableFile();
  bool ok() const { return ok_; }

 private:
  std::filesystem::path path_;
  bool immutable_ = false;
  bool ok_ = false;
};

/// One directory record exactly as it will lie in the file.
struct RawRecord {
  std::string name;  ///< up to 260 bytes; 260 leaves no terminator
  int32_t bodyOffset = 0;
  int32_t storedSize = 0;
  int32_t unpackedSize = 0;
  std::array<uint8_t, 32> reserved{};
  std::string afterName;  ///< bytes placed after the name's terminator (junk)
};

/// Lays out a pack byte for byte: header (50 bytes of `headerByte`), the count, the records,
/// then `tail` from the end of the directory on.
Bytes LayOutPack(int32_t count, const std::vector<RawRecord>& records, const Bytes& tail = {},
                 uint8_t headerByte = 0);

/// A well-formed pack of the given (GBK name, content) pairs, bodies packed in order right
/// after the directory, optionally after a gap of `gap` bytes.
Bytes MakePack(const std::vector<std::pair<std::string, Bytes>>& entries, size_t gap = 0);

/// Writes MakePack(...) to `path`.
void WritePackFile(const std::filesystem::path& path,
                   const std::vector<std::pair<std::string, Bytes>>& entries, size_t gap = 0);

/// The content of entry `index`, or a test failure and no bytes when it cannot be read.
Bytes ContentOf(const Pack& pack, size_t index);

/// Reads the pack at `path` again from disk and checks that its directory equals `table`.
void ExpectTableMatchesFile(const EntryTable& table, const std::filesystem::path& path);

/// The outcome of running a program.
struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

/// Runs a program with arguments, feeding `input` on standard input. A sanitizer's report on
/// its standard error fails the running test, whatever the caller checks.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {});

/// The first line of a sanitizer's report (AddressSanitizer, LeakSanitizer, ThreadSanitizer,
/// UndefinedBehaviorSanitizer) in a program's error output, or empty when there is none.
std::string SanitizerReport(std::string_view text);

/// Starts a program without waiting for it; its output is thrown away, standard error goes to
/// `errFile` when one is given. The caller waits for the returned process.
pid_t StartProgram(const std::vector<std::string>& argv, const std::filesystem::path& errFile = {});

/// Bytes that compress somewhat, as game data does: small values with an occasional large one.
Bytes CompressibleNoise(std::mt19937& rng, size_t size);

}  // namespace zrk::test
