// Helpers that every command shares: messages, opening packs, names, input and progress.
#include "cli/Cli.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_set>

#include "core/names/CaseTwins.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/pack/PayloadCodec.h"

namespace zrk::cli {
namespace {
Action* g_chosen = nullptr;
std::vector<std::unique_ptr<Action>> g_actions;
bool g_quiet = false;
bool g_caseSensitive = false;
}  // namespace

void AddCommand(CLI::App&, CLI::App* sub, Action action) {
  g_actions.push_back(std::make_unique<Action>(std::move(action)));
  Action* slot = g_actions.back().get();
  sub->callback([slot] { g_chosen = slot; });
}

int RunChosenCommand() { return g_chosen ? (*g_chosen)() : EXIT_USAGE; }

bool Quiet() { return g_quiet; }
void SetQuiet(bool quiet) { g_quiet = quiet; }
bool CaseSensitive() { return g_caseSensitive; }
void SetCaseSensitive(bool exact) { g_caseSensitive = exact; }

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "zrk: %s\n", EscapeControlBytes(message).c_str());
}

Result<Bytes> ReadInput(const std::string& file) {
  if (file != "-") {
    // A file too large for an entry is refused from its size, before it fills memory.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec) {
      if (Status s = CheckEntrySize(file, size); !s) return s.failure();
    }
    return ReadWholeFile(file);
  }
  Bytes content;
  uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("cannot read standard input: ") + std::strerror(errno)};
    }
    // Reading stops at the first byte too many: how much more would follow is not known.
    if (Status s = CheckEntrySize("standard input", content.size() + size_t(n)); !s)
      return Error{"standard input holds more than the " + std::to_string(MAX_ENTRY_BYTES) +
                       " bytes an entry can hold",
                   s.kind()};
    try {
      content.insert(content.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
      return Error{"not enough memory for standard input (" + std::to_string(content.size()) +
                   " bytes read)"};
    }
  }
}

std::unique_ptr<Pack> OpenPackOrReport(const std::string& path, OpenMode mode) {
  auto pack = Pack::Open(path, mode);
  if (!pack) {
    PrintError(pack.error());
    return nullptr;
  }
  return std::move(*pack);
}

std::optional<std::string> NameToGbk(const std::string& utf8) {
  auto gbk = Utf8ToGbk(utf8);
  if (!gbk) {
    PrintError("the name \"" + utf8 + "\" cannot be written in GBK: " + gbk.error());
    return std::nullopt;
  }
  return *gbk;
}

namespace {

// A new name given the way unpack writes it (data/ui/a.png: forward slashes, no leading
// two dots and backslash) is stored as the game names it (..\data\ui\a.png). Kept literally,
// the game would never find it and unpack would cut its first two characters off. Names
// with a backslash are taken as written, and so are absolute and drive paths (/a.png,
// C:/a.png), which the rule of new names then refuses as what they are.
std::string PackNameFromPathForm(std::string name) {
  const bool drive = name.size() >= 2 && name[1] == ':' && uint8_t(name[0]) < 0x80 &&
                     std::isalpha(uint8_t(name[0]));
  if (name.empty() || name[0] == '/' || drive || name.find('/') == std::string::npos ||
      name.find('\\') != std::string::npos)
    return name;
  while (name.starts_with("./")) name.erase(0, 2);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name.starts_with("..\\") ? name : "..\\" + name;
}

}  // namespace

std::optional<std::string> NewEntryNameOrReport(const std::string& given, const std::string& doing,
                                                LetterCase letters) {
  const std::string utf8 = PackNameFromPathForm(given);
  const auto gbk = NameToGbk(utf8);
  if (!gbk) return std::nullopt;
  auto name = MakeNewEntryName(*gbk, letters);
  if (!name) {
    const std::string shown = letters == LetterCase::Keep ? *gbk : AsciiLowerGbk(*gbk);
    PrintError("cannot " + doing + " \"" + NameText(shown) + "\": " + name.error());
    return std::nullopt;
  }
  return std::move(*name);
}

bool NameTakenOrReport(const EntryTable& table, std::string_view gbk, const std::string& doing,
                       size_t except) {
  const size_t other = FindNameIgnoringCase(table, gbk, except);
  if (other == 0) return false;
  const std::string_view existing = table.Name(other);
  if (existing == gbk)
    PrintError("an entry named \"" + NameText(gbk) + "\" already exists");
  else
    PrintError("cannot " + doing + " \"" + NameText(gbk) + "\": the entry \"" + NameText(existing) +
               "\" differs from it only in letter case");
  return true;
}

size_t FindEntryOrReport(NameLookup& lookup, const Pack& pack, const std::string& utf8Name) {
  const std::vector<size_t> found = lookup.FindAll(utf8Name);
  if (found.empty()) {
    // What a mistyped name may have meant: the other separator, the file in another folder.
    std::string meant;
    const std::vector<size_t> near = lookup.Suggest(utf8Name);
    for (size_t k = 0; k < near.size(); ++k)
      meant += (k == 0                 ? "; did you mean \""
                : k + 1 == near.size() ? " or \""
                                       : ", \"") +
               NameText(pack.Entries().Name(near[k])) + "\"";
    PrintError("no entry named \"" + utf8Name + "\" in " + pack.Path() + meant +
               (meant.empty() ? "" : "?"));
    return 0;
  }
  if (found.size() == 1) return found.front();
  // Taking the first would act on an entry the user may not have meant.
  std::string names;
  for (const size_t i : found)
    names += (names.empty() ? "\"" : ", \"") + NameText(pack.Entries().Name(i)) + "\"";
  PrintError("\"" + utf8Name + "\" names " + std::to_string(found.size()) + " entries in " +
             pack.Path() + ": " + names + "; give the one meant by its name as listed");
  return 0;
}

size_t FindEntryOrReport(const Pack& pack, const std::string& utf8Name) {
  NameLookup lookup(pack.Entries());
  return FindEntryOrReport(lookup, pack, utf8Name);
}

std::vector<PickedName> PickNames(const Pack& pack, const std::vector<std::string>& names,
                                  bool patterns, bool folders, bool& failed) {
  NameLookup lookup(pack.Entries());
  std::vector<PickedName> picked;
  for (const std::string& name : names) {
    PickedName p;
    p.typed = name;
    // An entry whose name really holds a pattern character is still found by that name, and
    // an entry is found by its name before the folder of that name is looked into.
    if (patterns && IsGlobPattern(name) && lookup.FindAll(name).empty()) {
      p.as = PickedName::As::Pattern;
      p.entries = lookup.Match(name, !CaseSensitive());
      if (p.entries.empty()) {
        PrintError("no entry matches \"" + name + "\" in " + pack.Path());
        failed = true;
      }
    } else if (folders && lookup.FindAll(name).empty() &&
               !(p.entries = lookup.Below(name)).empty()) {
      p.as = PickedName::As::Folder;
    } else if (const size_t index = FindEntryOrReport(lookup, pack, name)) {
      p.entries = {index};
    } else {
      failed = true;
    }
    picked.push_back(std::move(p));
  }
  return picked;
}

std::vector<size_t> ResolveNames(const Pack& pack, const std::vector<std::string>& names,
                                 bool patterns, bool& failed, bool folders) {
  std::vector<size_t> indexes;
  std::unordered_set<size_t> seen;
  for (const PickedName& p : PickNames(pack, names, patterns, folders, failed))
    for (const size_t index : p.entries)
      if (seen.insert(index).second) indexes.push_back(index);
  return indexes;
}

std::vector<size_t> WithoutExcluded(const Pack& pack, std::vector<size_t> indexes,
                                    const std::vector<std::string>& excluded) {
  if (excluded.empty()) return indexes;
  NameLookup lookup(pack.Entries());
  const std::vector<size_t> picked = lookup.PickedByAny(excluded, CaseSensitive());
  const std::unordered_set<size_t> leftOut(picked.begin(), picked.end());
  std::erase_if(indexes, [&](size_t index) { return leftOut.contains(index); });
  return indexes;
}

void AddExcludeOption(CLI::App* cmd, std::vector<std::string>& into, const std::string& what) {
  cmd->add_option("--exclude", into,
                  "Leave out the " + what +
                      " that PATTERN picks: a wildcard pattern (*, ?, [...]), a name or a "
                      "folder, in either form, A-Z in any case; may be given again")
      ->type_name("PATTERN")
      ->expected(1)  // one pattern a time: `--exclude "*.ogg" Data.zrk` leaves PACK alone
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t run = i;
    while (run < s.size() && uint8_t(s[run]) >= 0x20 && s[run] != '"' && s[run] != '\\') ++run;
    out.append(s.data() + i, run - i);
    if (run == s.size()) break;
    const char c = s[run];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char u[8];
        std::snprintf(u, sizeof u, "\\u%04x", unsigned(uint8_t(c)));
        out += u;
      }
    }
    i = run + 1;
  }
  out += '"';
}

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)), enabled_(!Quiet() && ::isatty(2)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Finish() {
  if (enabled_ && lastPercent_ >= 0) std::fputs("\n", stderr);
  lastPercent_ = -1;
}

void ProgressBar::Update(size_t done, size_t total) {
  if (!enabled_) return;
  const int percent = total ? int(done * 100 / total) : 100;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int WIDTH = 40;
  const int filled = percent * WIDTH / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%zu/%zu)", label_.c_str(), filled,
               "########################################", WIDTH - filled, "", percent, done,
               total);
  std::fflush(stderr);
}

}  // namespace zrk::cli
