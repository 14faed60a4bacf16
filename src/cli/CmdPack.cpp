// Commands that only read a pack: list, info, cat, find, verify.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "core/Gbk.h"
#include "core/Match.h"
#include "core/PackCheck.h"
#include "core/PayloadCodec.h"

namespace zrk::cli {
namespace {

// Output goes through one large buffer: a million names must not cost a million writes.
class Out {
 public:
  ~Out() { Flush(); }
  void Put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() > (1 << 20)) Flush();
  }
  void Flush() {
    if (!buf_.empty()) WriteOut(buf_);
    buf_.clear();
  }

 private:
  std::string buf_;
};

void PutJsonString(Out& out, std::string_view s) {
  std::string esc = "\"";
  for (const char c : s) {
    switch (c) {
      case '"':
        esc += "\\\"";
        break;
      case '\\':
        esc += "\\\\";
        break;
      case '\n':
        esc += "\\n";
        break;
      case '\r':
        esc += "\\r";
        break;
      case '\t':
        esc += "\\t";
        break;
      default:
        if (uint8_t(c) < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", unsigned(uint8_t(c)));
          esc += u;
        } else {
          esc += c;
        }
    }
  }
  esc += '"';
  out.Put(esc);
}

int List(const std::string& path, bool json) {
  auto pack = OpenPackOrReport(path, OpenMode::ReadOnly);
  if (!pack) return EXIT_FAILED;
  const EntryTable& t = pack->Entries();
  Out out;
  if (json) out.Put("[");
  for (size_t i = 1; i <= t.Size(); ++i) {
    if (!json) {
      out.Put(NameText(t.Name(i)));
      out.Put("\n");
      continue;
    }
    const PackEntry& e = t.At(i);
    out.Put(i == 1 ? "\n" : ",\n");
    out.Put("{\"index\":" + std::to_string(i) + ",\"name\":");
    PutJsonString(out, GbkToUtf8(t.Name(i)));
    out.Put(",\"recordPos\":" + std::to_string(e.recordPos) + ",\"bodyOffset\":" +
            std::to_string(e.bodyOffset) + ",\"storedSize\":" + std::to_string(e.storedSize) +
            ",\"unpackedSize\":" + std::to_string(e.unpackedSize) + "}");
  }
  if (json) out.Put(t.Empty() ? "]\n" : "\n]\n");
  return 0;
}

int Info(const std::string& path) {
  auto pack = OpenPackOrReport(path, OpenMode::ReadOnly);
  if (!pack) return EXIT_FAILED;
  const EntryTable& t = pack->Entries();
  const auto fileSize = pack->FileSize();
  if (!fileSize) {
    PrintError(fileSize.error());
    return EXIT_FAILED;
  }
  const PackLayout layout = MeasurePack(t, *fileSize);
  std::printf("entries: %zu\n", layout.entries);
  std::printf("file size: %lld\n", static_cast<long long>(layout.fileSize));
  std::printf("directory end: %lld\n", static_cast<long long>(layout.directoryEnd));
  if (layout.lowestBodyOffset >= 0)
    std::printf("lowest body offset: %lld\n", static_cast<long long>(layout.lowestBodyOffset));
  else
    std::printf("lowest body offset: none\n");
  std::printf("unreferenced bytes: %lld\n", static_cast<long long>(layout.unreferencedBytes));
  // Whether `zrk add` could write it: the same open, by this user, now.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  std::printf("writable: %s\n", fd >= 0 ? "yes" : "no (read-only for this user)");
  if (fd >= 0) ::close(fd);
  return 0;
}

int Cat(const std::string& path, const std::string& name) {
  auto pack = OpenPackOrReport(path, OpenMode::ReadBodies);
  if (!pack) return EXIT_FAILED;
  const size_t index = FindEntryOrReport(*pack, name);
  if (!index) return EXIT_FAILED;
  const auto content = pack->ReadContent(index);
  if (!content) {
    PrintError("cannot read \"" + name + "\": " + content.error());
    return EXIT_FAILED;
  }
  WriteOut(AsText(*content));  // a failure is reported once, when the output is finished
  return 0;
}

int Find(const std::string& path, const std::string& text) {
  auto pack = OpenPackOrReport(path, OpenMode::ReadOnly);
  if (!pack) return EXIT_FAILED;
  const auto needle = NameToGbk(text);
  if (!needle) return EXIT_USAGE;
  const EntryTable& t = pack->Entries();
  Out out;
  bool found = false;
  for (size_t i = 1; i <= t.Size(); ++i) {
    if (!GbkContains(t.Name(i), *needle, false)) continue;
    found = true;
    out.Put(NameText(t.Name(i)));
    out.Put("\n");
  }
  // As grep does: no match is status 1, with nothing on stderr.
  return found ? 0 : EXIT_FAILED;
}

int Verify(const std::string& path) {
  auto pack = OpenPackOrReport(path, OpenMode::ReadBodies);
  if (!pack) return EXIT_FAILED;
  const EntryTable& t = pack->Entries();
  const auto fileSize = pack->FileSize();
  if (!fileSize) {
    PrintError(fileSize.error());
    return EXIT_FAILED;
  }
  const int64_t directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(t.Size()) * PACK_RECORD_SIZE;
  std::vector<std::string> problems(t.Size() + 1);
  std::atomic<size_t> next{1}, done{0};
  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&] {
      Bytes stored, unpacked;
      for (size_t i; (i = next.fetch_add(1)) <= t.Size(); done.fetch_add(1))
        problems[i] = CheckEntry(*pack, i, *fileSize, directoryEnd, stored, unpacked);
    });
  }
  {
    ProgressBar bar("verifying");
    while (done.load() < t.Size()) {
      bar.Update(done.load(), t.Size());
      usleep(50000);
    }
    bar.Update(t.Size(), t.Size());
    bar.Finish();
  }
  for (auto& w : workers) w.join();
  size_t bad = 0;
  for (size_t i = 1; i <= t.Size(); ++i) {
    if (problems[i].empty()) continue;
    ++bad;
    std::printf("%s: %s\n", NameText(t.Name(i)).c_str(), problems[i].c_str());
  }
  if (bad) {
    if (!Quiet())
      std::printf("%zu of %s %s problems\n", bad, Count(t.Size(), "entry", "entries").c_str(),
                  bad == 1 ? "has" : "have");
    return EXIT_FAILED;
  }
  if (!Quiet()) std::printf("ok: %s\n", Count(t.Size(), "entry", "entries").c_str());
  return 0;
}

}  // namespace

void RegisterPackCommands(CLI::App& app) {
  static std::string pack, name, text;
  static bool json = false;

  auto* list = app.add_subcommand("list", "List every entry name, one a line, in table order");
  list->add_flag("--json", json, "Print a JSON array with each entry's fields");
  list->add_option("PACK", pack, "The pack file")->required();
  list->footer("\nExample:\n  zrk list Data.zrk > names.txt");
  AddCommand(app, list, [] { return List(pack, json); });

  auto* info = app.add_subcommand(
      "info", "Show the entry count, sizes, unused space and whether you can write the pack");
  info->add_option("PACK", pack, "The pack file")->required();
  info->footer("\nExample:\n  zrk info Data.zrk");
  AddCommand(app, info, [] { return Info(pack); });

  auto* cat = app.add_subcommand("cat", "Write an entry's unpacked content to standard output");
  cat->add_option("PACK", pack, "The pack file")->required();
  cat->add_option("NAME", name, "The entry name, e.g. ..\\data\\a.ini or data/a.ini")->required();
  cat->footer("\nExample:\n  zrk cat Data.zrk data/config/game.ini | less");
  AddCommand(app, cat, [] { return Cat(pack, name); });

  auto* find = app.add_subcommand(
      "find", "List the entries whose names hold TEXT (case matters); exit 1 when none does");
  find->add_option("PACK", pack, "The pack file")->required();
  find->add_option("TEXT", text, "The text to look for")->required();
  find->footer("\nExample:\n  zrk find Data.zrk .dds");
  AddCommand(app, find, [] { return Find(pack, text); });

  auto* verify = app.add_subcommand("verify", "Check that every body lies in the file and unpacks");
  verify->add_option("PACK", pack, "The pack file")->required();
  verify->footer("\nExample:\n  zrk verify Data.zrk");
  AddCommand(app, verify, [] { return Verify(pack); });
}

}  // namespace zrk::cli
