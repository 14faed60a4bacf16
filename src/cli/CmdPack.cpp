// Commands that only read a pack: list, info, cat, find, verify.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/Cli.h"
#include "cli/CompactHint.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/names/Match.h"
#include "core/pack/DirectoryStream.h"
#include "core/pack/PackCheck.h"
#include "core/pack/PayloadCodec.h"

namespace zrk::cli {
namespace {

// Output goes through one large buffer: a million names must not cost a million writes.
// Once standard output fails (a closed pipe, a full disk) nothing more is converted; the
// failure itself is reported when the command ends.
class Out {
 public:
  Out() : buf_(new char[CAPACITY]), pos_(buf_.get()) {}
  ~Out() { Flush(); }
  /// Room for `n` more bytes (at most 64 KiB) at the returned place; Commit the end after.
  char* Room(size_t n) {
    if (size_t(pos_ - buf_.get()) + n > CAPACITY) Flush();
    return pos_;
  }
  void Commit(char* end) { pos_ = end; }
  void Put(std::string_view s) {
    if (s.size() > CAPACITY - FLUSH_AT) {
      Flush();
      if (!WriteOut(s)) failed_ = true;
      return;
    }
    char* p = Room(s.size());
    std::memcpy(p, s.data(), s.size());
    pos_ = p + s.size();
  }
  /// Writes the buffer out once it is full; false once output has failed.
  bool Flushed() { return size_t(pos_ - buf_.get()) < FLUSH_AT || Flush(); }
  bool Flush() {
    const size_t used = size_t(pos_ - buf_.get());
    if (used && !WriteOut(std::string_view(buf_.get(), used))) failed_ = true;
    pos_ = buf_.get();
    return !failed_;
  }

 private:
  static constexpr size_t FLUSH_AT = 1 << 20;
  static constexpr size_t CAPACITY = FLUSH_AT + 64 * 1024;
  std::unique_ptr<char[]> buf_;
  char* pos_;
  bool failed_ = false;
};

// A record's name as a line of text at the end of `out`.
bool PutNameLine(Out& out, const DirectoryRecord& r) {
  char* p = out.Room(GBK_TO_UTF8_GROWTH * r.name.size() + 1);
  if (r.plainName) {
    std::memcpy(p, r.name.data(), r.name.size());
    p += r.name.size();
  } else {
    p = WriteGbkNameText(p, r.name);
  }
  *p++ = '\n';
  out.Commit(p);
  return out.Flushed();
}

void AppendNumber(std::string& out, int64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, size_t(end - digits));
}

std::unique_ptr<DirectoryStream> OpenStreamOrReport(const std::string& path) {
  auto stream = DirectoryStream::Open(path);
  if (!stream) {
    PrintError(stream.error());
    return nullptr;
  }
  return std::move(*stream);
}

// Hands every record of the stream to `visit`, block by block, until the records end, `visit`
// returns false (output failed), or reading fails (reported). Returns whether reading held.
template <class Visit>
bool EachRecord(DirectoryStream& stream, Visit&& visit) {
  for (;;) {
    auto n = stream.NextBlock();
    if (!n) {
      PrintError(n.error());
      return false;
    }
    if (*n == 0) return true;
    for (size_t k = 0; k < *n; ++k)
      if (!visit(stream, k)) return true;
  }
}

// A record as the JSON object that list --json and find --json print.
void AppendRecordJson(std::string& line, const DirectoryStream& s, size_t k, std::string& name) {
  const DirectoryRecord r = s.Record(k);
  const PackEntry e = s.Numbers(k);
  line += "{\"index\":";
  AppendNumber(line, int64_t(r.index));
  line += ",\"name\":";
  name.clear();
  AppendGbkToUtf8(name, r.name);
  AppendJsonString(line, name);
  line += ",\"recordPos\":";
  AppendNumber(line, e.recordPos);
  line += ",\"bodyOffset\":";
  AppendNumber(line, e.bodyOffset);
  line += ",\"storedSize\":";
  AppendNumber(line, e.storedSize);
  line += ",\"unpackedSize\":";
  AppendNumber(line, e.unpackedSize);
  line += '}';
}

// A size in bytes, or as HumanSize gives it.
std::string SizeText(int64_t bytes, bool human) {
  return human && bytes >= 0 ? HumanSize(bytes) : std::to_string(bytes);
}

// The columns of list -l before the name: size, packed size and the share saved, as gzip -l
// and unzip -v give it.
void AppendSizeColumns(std::string& line, int64_t size, int64_t packed, bool human) {
  const int width = human ? 6 : 10;
  char text[96];
  char ratio[16] = "    -";
  if (size > 0)
    std::snprintf(ratio, sizeof ratio, "%4lld%%",
                  std::llround(100.0 * double(size - packed) / double(size)));
  std::snprintf(text, sizeof text, "%*s %*s %5s  ", width, SizeText(size, human).c_str(), width,
                SizeText(packed, human).c_str(), ratio);
  line += text;
}

// The listing streams the directory: each record is converted straight into the output
// buffer, and no table of the pack is built.
int List(const std::string& path, bool json, bool longForm, bool human) {
  auto stream = OpenStreamOrReport(path);
  if (!stream) return EXIT_FAILED;
  Out out;
  std::string line, name;
  if (json) out.Put("[");
  const int width = human ? 6 : 10;
  const std::string rule =
      std::string(size_t(width), '-') + " " + std::string(size_t(width), '-') + " -----  ----\n";
  if (longForm) {
    char head[64];
    std::snprintf(head, sizeof head, "%*s %*s Ratio  Name\n", width, "Size", width, "Packed");
    out.Put(std::string(head) + rule);
  }
  int64_t totalSize = 0, totalPacked = 0;
  const bool read = EachRecord(*stream, [&](const DirectoryStream& s, size_t k) {
    if (longForm) {
      const PackEntry e = s.Numbers(k);
      totalSize += std::max<int64_t>(e.unpackedSize, 0);
      totalPacked += std::max<int64_t>(e.storedSize, 0);
      line.clear();
      AppendSizeColumns(line, e.unpackedSize, e.storedSize, human);
      out.Put(line);
    }
    if (!json) return PutNameLine(out, s.Record(k));
    line = s.Record(k).index == 1 ? "\n" : ",\n";
    AppendRecordJson(line, s, k, name);
    out.Put(line);
    return out.Flushed();
  });
  if (!read) return EXIT_FAILED;
  if (json) out.Put(stream->Count() == 0 ? "]\n" : "\n]\n");
  if (longForm) {
    line = rule;
    AppendSizeColumns(line, totalSize, totalPacked, human);
    out.Put(line + Count(stream->Count(), "entry", "entries") + "\n");
  }
  return 0;
}

int Info(const std::string& path, bool json, bool human) {
  auto stream = OpenStreamOrReport(path);
  if (!stream) return EXIT_FAILED;
  PackLayoutMeter meter(stream->Count());
  if (!EachRecord(*stream, [&](const DirectoryStream& s, size_t k) {
        meter.Add(s.Numbers(k));
        return true;
      }))
    return EXIT_FAILED;
  const PackLayout layout = meter.Finish(stream->FileSize());
  // Whether `zrk add` could write it: the same open, by this user, now.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  const bool writable = fd >= 0;
  if (fd >= 0) ::close(fd);
  if (json) {
    std::string doc = "{\"entries\":";
    AppendNumber(doc, int64_t(layout.entries));
    doc += ",\"fileSize\":";
    AppendNumber(doc, layout.fileSize);
    doc += ",\"directoryEnd\":";
    AppendNumber(doc, layout.directoryEnd);
    doc += ",\"lowestBodyOffset\":";
    if (layout.lowestBodyOffset >= 0)
      AppendNumber(doc, layout.lowestBodyOffset);
    else
      doc += "null";
    doc += ",\"unreferencedBytes\":";
    AppendNumber(doc, layout.unreferencedBytes);
    doc += writable ? ",\"writable\":true}\n" : ",\"writable\":false}\n";
    WriteOut(doc);
    return 0;
  }
  std::printf("entries: %zu\n", layout.entries);
  std::printf("file size: %s\n", SizeText(layout.fileSize, human).c_str());
  std::printf("directory end: %lld\n", static_cast<long long>(layout.directoryEnd));
  if (layout.lowestBodyOffset >= 0)
    std::printf("lowest body offset: %lld\n", static_cast<long long>(layout.lowestBodyOffset));
  else
    std::printf("lowest body offset: none\n");
  std::printf("unreferenced bytes: %s\n", SizeText(layout.unreferencedBytes, human).c_str());
  std::printf("writable: %s\n", writable ? "yes" : "no (read-only for this user)");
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

int Find(const std::string& path, const std::string& text, bool json) {
  const auto needle = NameToGbk(text);
  if (!needle) return EXIT_USAGE;
  // As the game's Windows names files: A-Z in any case, unless asked otherwise.
  const bool exact = CaseSensitive();
  auto stream = OpenStreamOrReport(path);
  if (!stream) return EXIT_FAILED;
  Out out;
  bool found = false;
  std::string line, name;
  if (json) out.Put("[");
  const bool read = EachRecord(*stream, [&](const DirectoryStream& s, size_t k) {
    const DirectoryRecord r = s.Record(k);
    // A plain byte search first, which rejects almost every name; only a hit is checked
    // character by character, so that the text never matches across two GBK characters.
    if (exact && !needle->empty() &&
        !memmem(r.name.data(), r.name.size(), needle->data(), needle->size()))
      return true;
    if (!GbkContains(r.name, *needle, !exact)) return true;
    if (json) {
      line = found ? ",\n" : "\n";
      found = true;
      AppendRecordJson(line, s, k, name);
      out.Put(line);
      return out.Flushed();
    }
    found = true;
    return PutNameLine(out, r);
  });
  if (!read) return EXIT_FAILED;
  if (json) out.Put(found ? "\n]\n" : "]\n");
  // As grep does: no match is status 1, with nothing on stderr.
  return found ? 0 : EXIT_FAILED;
}

int Verify(const std::string& path, bool json) {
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
      for (size_t i; (i = next.fetch_add(1)) <= t.Size(); done.fetch_add(1)) {
        problems[i] = CheckEntry(*pack, i, *fileSize, directoryEnd, stored, unpacked);
        // A name unpack refuses is a problem of its own, whatever the body.
        if (std::string name = CheckEntryName(t.Name(i)); !name.empty())
          problems[i] = problems[i].empty() ? std::move(name) : problems[i] + "; " + name;
      }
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
  // A removal stopped half-way by an older program leaves some records twice: the same name
  // and the same body in two slots.
  {
    std::unordered_map<std::string_view, size_t> firstByName;
    firstByName.reserve(t.Size());
    for (size_t i = 1; i <= t.Size(); ++i) {
      const auto [it, fresh] = firstByName.emplace(t.Name(i), i);
      if (fresh) continue;
      const PackEntry &a = t.At(it->second), &b = t.At(i);
      if (a.bodyOffset != b.bodyOffset || a.storedSize != b.storedSize ||
          a.unpackedSize != b.unpackedSize)
        continue;
      std::string& problem = problems[i];
      problem = (problem.empty() ? "" : problem + "; ") + "a doubled record: entry " +
                std::to_string(it->second) +
                " has the same name and body (a removal stopped half-way leaves such copies)";
    }
  }
  // The entries were checked as the change leaves them; the file itself still waits for it.
  const bool unfinished = pack->HasUnfinishedChange();
  size_t bad = 0;
  if (json) {
    std::string doc = "{\"entries\":", name;
    AppendNumber(doc, int64_t(t.Size()));
    doc += ",\"problems\":[";
    for (size_t i = 1; i <= t.Size(); ++i) {
      if (problems[i].empty()) continue;
      doc += bad++ ? ",\n{\"index\":" : "\n{\"index\":";
      AppendNumber(doc, int64_t(i));
      doc += ",\"name\":";
      name.clear();
      AppendGbkToUtf8(name, t.Name(i));
      AppendJsonString(doc, name);
      doc += ",\"problem\":";
      AppendJsonString(doc, problems[i]);
      doc += '}';
    }
    doc += bad ? "\n]" : "]";
    if (unfinished) doc += ",\"unfinished\":true";
    doc += bad || unfinished ? ",\"ok\":false}\n" : ",\"ok\":true}\n";
    WriteOut(doc);
    return bad || unfinished ? EXIT_FAILED : 0;
  }
  for (size_t i = 1; i <= t.Size(); ++i) {
    if (problems[i].empty()) continue;
    ++bad;
    std::printf("%s: %s\n", NameText(t.Name(i)).c_str(), problems[i].c_str());
  }
  if (unfinished)
    std::printf(
        "%s: a removal or rename was stopped half-way; the next zrk command or zrkview "
        "that opens the pack for writing finishes it, and until then other programs "
        "may read a record twice\n",
        EscapeControlBytes(path).c_str());
  if (bad || unfinished) {
    if (bad && !Quiet())
      std::printf("%zu of %s %s problems\n", bad, Count(t.Size(), "entry", "entries").c_str(),
                  bad == 1 ? "has" : "have");
    return EXIT_FAILED;
  }
  if (!Quiet()) std::printf("ok: %s\n", Count(t.Size(), "entry", "entries").c_str());
  return 0;
}

// Where the next folder separator of a GBK name lies at or after `from`, which must start a
// character; a trail byte that happens to be 0x5C is not one.
size_t NextGbkSeparator(std::string_view gbk, size_t from) {
  for (size_t i = from; i < gbk.size(); ++i) {
    const uint8_t c = uint8_t(gbk[i]);
    if (c == '\\') return i;
    if (c >= 0x81 && c <= 0xFE) ++i;
  }
  return std::string_view::npos;
}

// For shell completion: the entry paths (as unpack writes them) that begin with `prefix`,
// each cut after the folder that follows the prefix, once each. Only names whose bytes can
// begin with the prefix are converted, and one name per folder, so that completing in a pack
// of a million entries stays quick.
int CompletePaths(const std::string& path, const std::string& prefix) {
  auto stream = DirectoryStream::Open(path);
  if (!stream) return EXIT_FAILED;  // no message: it would land in the user's command line
  std::string gbkPrefix;
  bool filter = false;
  if (auto gbk = Utf8ToGbk(prefix);
      gbk && prefix.find_first_of("%\\") == std::string::npos && !prefix.starts_with("./")) {
    gbkPrefix = "..\\" + *gbk;
    std::replace(gbkPrefix.begin(), gbkPrefix.end(), '/', '\\');
    filter = true;
  }
  Out out;
  std::unordered_set<std::string> seenNames, seenPaths;
  const bool read = EachRecord(**stream, [&](const DirectoryStream& s, size_t k) {
    const std::string_view name = s.Record(k).name;
    if (filter && name.starts_with("..\\")) {
      if (!name.starts_with(gbkPrefix)) return true;
      const size_t cut = NextGbkSeparator(name, gbkPrefix.size());
      if (!seenNames.emplace(cut == name.npos ? name : name.substr(0, cut + 1)).second) return true;
    }
    auto entryPath = EntryOutputPath({}, name, ExportLayout::Tree);
    if (!entryPath) return true;
    std::string candidate = entryPath->string();
    if (!candidate.starts_with(prefix)) return true;
    if (const size_t cut = candidate.find('/', prefix.size()); cut != std::string::npos)
      candidate.resize(cut + 1);
    if (!seenPaths.insert(candidate).second) return true;
    candidate += '\n';
    out.Put(candidate);
    return out.Flushed();
  });
  return read ? 0 : EXIT_FAILED;
}

}  // namespace

void RegisterPackCommands(CLI::App& app) {
  static std::string pack, name, text;
  static bool json = false, longForm = false, human = false;

  auto* list = app.add_subcommand("list", "List every entry name, one a line, in table order");
  // -h gives sizes as ls -h does; help is --help alone here.
  list->set_help_flag("--help", "Print this help message and exit");
  auto* listJson = list->add_flag("--json", json, "Print a JSON array with each entry's fields");
  auto* listLong =
      list->add_flag("-l,--long", longForm,
                     "One line per entry: size, packed size, the share saved and the name, "
                     "with a total")
          ->excludes(listJson);
  list->add_flag("-h,--human-readable", human, "With -l, sizes as 1.2K, 3.4M, 1.1G")
      ->needs(listLong);
  list->add_option("PACK", pack, "The pack file")->required();
  list->footer("\nExamples:\n  zrk list Data.zrk > names.txt\n  zrk list -lh Data.zrk");
  AddCommand(app, list, [] { return List(pack, json, longForm, human); });

  auto* info = app.add_subcommand(
      "info", "Show the entry count, sizes, unused space and whether you can write the pack");
  info->set_help_flag("--help", "Print this help message and exit");
  auto* infoJson = info->add_flag("--json", json, "Print one JSON object with the same facts");
  info->add_flag("-h,--human-readable", human, "Sizes as 1.2K, 3.4M, 1.1G")->excludes(infoJson);
  info->add_option("PACK", pack, "The pack file")->required();
  info->footer("\nExample:\n  zrk info Data.zrk");
  AddCommand(app, info, [] { return Info(pack, json, human); });

  auto* cat = app.add_subcommand("cat", "Write an entry's unpacked content to standard output");
  cat->add_option("PACK", pack, "The pack file")->required();
  cat->add_option("NAME", name, "The entry name, e.g. ..\\data\\a.ini or data/a.ini")->required();
  cat->footer("\nExample:\n  zrk cat Data.zrk data/config/game.ini | less");
  AddCommand(app, cat, [] { return Cat(pack, name); });

  auto* find = app.add_subcommand(
      "find", "List the entries whose names hold TEXT (A-Z in any case); exit 1 when none does");
  find->add_flag("--json", json, "Print a JSON array of the matching entries, as list --json");
  find->add_option("PACK", pack, "The pack file")->required();
  find->add_option("TEXT", text, "The text to look for")->required();
  find->footer("\nExample:\n  zrk find Data.zrk .dds");
  AddCommand(app, find, [] { return Find(pack, text, json); });

  auto* verify = app.add_subcommand(
      "verify",
      "Check that every body lies in the file and unpacks, and that unpack takes every name");
  verify->add_flag("--json", json,
                   "Print one JSON object: the entry count, each problem and whether all is ok");
  verify->add_option("PACK", pack, "The pack file")->required();
  verify->footer("\nExample:\n  zrk verify Data.zrk");
  AddCommand(app, verify, [] { return Verify(pack, json); });

  // What the bash and fish completions call for entry names; left out of the help.
  auto* complete = app.add_subcommand("__complete", "Entry paths that begin with PREFIX");
  complete->group("");
  complete->add_option("PACK", pack, "The pack file")->required();
  complete->add_option("PREFIX", text, "The start of an entry's path");
  AddCommand(app, complete, [] { return CompletePaths(pack, text); });
}

}  // namespace zrk::cli
