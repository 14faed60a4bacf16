#pragma once

#include <string>
#include <vector>

namespace zrk::test {

/// An entry of a pack made to attack the folder an export writes into.
struct HostileEntry {
  std::string name;     ///< GBK bytes as the pack holds them
  std::string content;  ///< unique, so that a file shows which entry wrote it
  /// Where the entry lands below the output folder with its tree and flat: nullptr when the
  /// name is refused, "" when it is reported as not written for another reason.
  const char* tree;
  const char* flat;
};

/// Traversal, absolute and drive paths, empty components and an empty name, invalid GBK, a
/// name of all 260 bytes with no terminator, a component too long for the file system, and
/// names that differ only in case, next to one plain entry. The export engine's tests go
/// through all of them; the levels above it take HostileSample().
inline std::vector<HostileEntry> HostileEntries() {
  const std::string deep = [] {
    std::string n = "..\\";
    for (int i = 0; i < 51; ++i) n += "deep\\";
    return n + "zz";  // 260 bytes
  }();
  static const std::string deepTree = [] {
    std::string p;
    for (int i = 0; i < 51; ++i) p += "deep/";
    return p + "zz";
  }();
  return {
      {"..\\..\\up.txt", "up", nullptr, nullptr},
      {"..\\a\\..\\..\\..\\up2.txt", "up2", nullptr, nullptr},
      {"..\\a\\.\\dot.txt", "dot", nullptr, nullptr},
      {"\\abs.txt", "abs", nullptr, nullptr},
      {"/tmp/zrk-hostile-abs.txt", "abs2", nullptr, nullptr},
      {"C:\\drive.txt", "drive", nullptr, nullptr},
      {"d:/drive2.txt", "drive2", nullptr, nullptr},
      {"..\\a\\\\b.txt", "empty component", nullptr, nullptr},
      {"..\\dir\\", "no file name", nullptr, nullptr},
      {"", "empty name", nullptr, nullptr},
      {"..\\gbk\\bad\xff.txt", "bad gbk", "gbk/bad%FF.txt", "bad%FF.txt"},
      {deep, "deep", deepTree.c_str(), "zz"},
      {"..\\" + std::string(257, 'n'), "long", "", ""},
      {"..\\Case\\File.TXT", "upper", "Case/File.TXT", "File.TXT"},
      {"..\\case\\file.txt", "lower", "case/file.txt", "file.txt"},
      {"..\\ok.txt", "ok", "ok.txt", "ok.txt"},
  };
}

/// A few of HostileEntries(), for the levels above the export engine, which check how they
/// pass its outcome on rather than which names it refuses: a name refused for leaving the
/// folder, one the file system cannot take, and the plain entry.
inline std::vector<HostileEntry> HostileSample() {
  std::vector<HostileEntry> sample;
  for (HostileEntry& e : HostileEntries())
    if (e.content == "up" || e.content == "long" || e.content == "ok")
      sample.push_back(std::move(e));
  return sample;
}

}  // namespace zrk::test
