#include "core/names/NameLookup.h"

#include <algorithm>
#include <cstdint>

#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"

namespace zrk {
namespace {

// The code point at `s[i]`, advancing `i`; a byte that starts no valid sequence stands alone.
char32_t NextChar(std::string_view s, size_t& i) {
  const auto b = uint8_t(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t c = len == 1 ? b : b & (0x7f >> len);
  for (int k = 1; k < len; ++k) {
    const auto cont = uint8_t(s[i + k]);
    if ((cont & 0xc0) != 0x80) {
      ++i;
      return b;
    }
    c = (c << 6) | (cont & 0x3f);
  }
  i += len;
  return c;
}

char32_t FoldLetter(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

// The same letter in the other case; any other character itself.
char32_t OtherCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
  return c;
}

// True when two UTF-8 texts are equal but for the case of A-Z: no byte of a multi-byte
// character lies in that range.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldLetter(uint8_t(a[i])) != FoldLetter(uint8_t(b[i]))) return false;
  return true;
}

// The part of a UTF-8 name or path after its last backslash or slash.
std::string_view LeafOf(std::string_view s) {
  const size_t cut = s.find_last_of("\\/");
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

// True when `s` lies below `folder`: it starts with it and then `separator`; A-Z in any case
// when `anyCase`.
bool IsBelow(std::string_view s, std::string_view folder, char separator, bool anyCase) {
  if (s.size() <= folder.size() || s[folder.size()] != separator) return false;
  const std::string_view head = s.substr(0, folder.size());
  return anyCase ? EqualIgnoringCase(head, folder) : head == folder;
}

// What a user typed as a folder: without a leading "./" or trailing separators.
std::string_view AsFolder(std::string_view typed) {
  while (typed.starts_with("./")) typed.remove_prefix(2);
  while (!typed.empty() && (typed.back() == '/' || typed.back() == '\\')) typed.remove_suffix(1);
  return typed;
}

// Matches the set that starts after '[' at p[i]; advances `i` past ']'. Returns false through
// `valid` when the set has no closing bracket (then '[' is an ordinary character).
bool SetMatches(std::string_view p, size_t& i, char32_t c, bool ignoreCase, bool& valid) {
  size_t k = i;
  bool negate = false;
  if (k < p.size() && (p[k] == '!' || p[k] == '^')) {
    negate = true;
    ++k;
  }
  bool hit = false;
  bool first = true;
  while (k < p.size() && (first || p[k] != ']')) {
    first = false;
    const char32_t lo = NextChar(p, k);
    char32_t hi = lo;
    if (k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
      ++k;
      hi = NextChar(p, k);
    }
    if ((lo <= c && c <= hi) || (ignoreCase && lo <= OtherCase(c) && OtherCase(c) <= hi))
      hit = true;
  }
  if (k >= p.size()) {
    valid = false;
    return false;
  }
  valid = true;
  i = k + 1;
  return hit != negate;
}

}  // namespace

bool IsGlobPattern(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

bool TypedPicks(std::string_view typed, std::string_view name, std::string_view path,
                bool exactPatternCase) {
  while (typed.starts_with("./")) typed.remove_prefix(2);
  if (IsGlobPattern(typed) && (GlobMatches(typed, name, !exactPatternCase) ||
                               (!path.empty() && GlobMatches(typed, path, !exactPatternCase))))
    return true;
  if (EqualIgnoringCase(typed, name) || (!path.empty() && EqualIgnoringCase(typed, path)))
    return true;
  const std::string_view folder = AsFolder(typed);
  return !folder.empty() &&
         (IsBelow(name, folder, '\\', true) || (!path.empty() && IsBelow(path, folder, '/', true)));
}

bool GlobMatches(std::string_view p, std::string_view t, bool ignoreCase) {
  // Iterative matching with one backtrack point for the last '*': linear in practice, and
  // never exponential.
  size_t pi = 0, ti = 0, starP = std::string_view::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starT = ti;
      continue;
    }
    if (pi < p.size()) {
      size_t nextT = ti;
      const char32_t c = NextChar(t, nextT);
      size_t nextP = pi;
      bool ok;
      if (p[pi] == '?') {
        ++nextP;
        ok = true;
      } else if (p[pi] == '[') {
        bool valid = false;
        size_t afterSet = pi + 1;
        ok = SetMatches(p, afterSet, c, ignoreCase, valid);
        if (valid) {
          nextP = afterSet;
        } else {
          ++nextP;
          ok = c == U'[';
        }
      } else {
        const char32_t want = NextChar(p, nextP);
        ok = want == c || (ignoreCase && FoldLetter(want) == FoldLetter(c));
      }
      if (ok) {
        pi = nextP;
        ti = nextT;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    pi = starP;
    NextChar(t, starT);
    ti = starT;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

void NameLookup::Build() {
  if (built_) return;
  built_ = true;
  names_.resize(table_.Size());
  paths_.resize(table_.Size());
  for (size_t i = 1; i <= table_.Size(); ++i) {
    names_[i - 1] = GbkToUtf8(table_.Name(i));
    auto path = EntryOutputPath({}, table_.Name(i), ExportLayout::Tree);
    if (path) paths_[i - 1] = path->string();
  }
  auto file = [&](std::string_view key, size_t i) {
    auto [it, fresh] = byName_.emplace(key, i);
    if (!fresh && it->second != i && table_.Name(it->second) != table_.Name(i))
      sharers_.emplace(key, i);
  };
  for (size_t i = 1; i <= table_.Size(); ++i) {
    file(names_[i - 1], i);
    if (!paths_[i - 1].empty()) file(paths_[i - 1], i);
  }
}

size_t NameLookup::Find(std::string_view utf8) {
  const std::vector<size_t> all = FindAll(utf8);
  return all.empty() ? 0 : all.front();
}

std::vector<size_t> NameLookup::FindAll(std::string_view utf8) {
  // The exact name first: most look-ups need no table of the other form.
  if (auto gbk = Utf8ToGbk(utf8)) {
    if (const size_t i = table_.Find(*gbk)) return {i};
  }
  while (utf8.starts_with("./")) utf8.remove_prefix(2);
  Build();
  std::vector<size_t> all;
  // One name listed once: records of the very same name are one entry to the user.
  auto take = [&](size_t i) {
    const bool seen = std::any_of(all.begin(), all.end(),
                                  [&](size_t k) { return table_.Name(k) == table_.Name(i); });
    if (!seen) all.push_back(i);
  };
  if (const auto it = byName_.find(utf8); it != byName_.end()) {
    take(it->second);
    const auto [from, to] = sharers_.equal_range(utf8);
    for (auto s = from; s != to; ++s) take(s->second);
    std::sort(all.begin(), all.end());
    return all;
  }
  // Neither form exactly: A-Z in any case. Only a name that finds nothing pays for the pass.
  for (size_t i = 1; i <= table_.Size(); ++i)
    if (EqualIgnoringCase(names_[i - 1], utf8) ||
        (!paths_[i - 1].empty() && EqualIgnoringCase(paths_[i - 1], utf8)))
      take(i);
  return all;
}

std::vector<size_t> NameLookup::Match(std::string_view pattern, bool ignoreCase) {
  while (pattern.starts_with("./")) pattern.remove_prefix(2);
  Build();
  std::vector<size_t> hits;
  for (size_t i = 1; i <= table_.Size(); ++i)
    if (GlobMatches(pattern, names_[i - 1], ignoreCase) ||
        (!paths_[i - 1].empty() && GlobMatches(pattern, paths_[i - 1], ignoreCase)))
      hits.push_back(i);
  return hits;
}

std::vector<size_t> NameLookup::Below(std::string_view utf8) {
  const std::string_view folder = AsFolder(utf8);
  if (folder.empty()) return {};
  Build();
  std::vector<size_t> below;
  for (const bool anyCase : {false, true}) {
    for (size_t i = 1; i <= table_.Size(); ++i)
      if (IsBelow(names_[i - 1], folder, '\\', anyCase) ||
          IsBelow(paths_[i - 1], folder, '/', anyCase))
        below.push_back(i);
    if (!below.empty()) break;
  }
  return below;
}

std::vector<size_t> NameLookup::PickedByAny(const std::vector<std::string>& typed,
                                            bool exactPatternCase) {
  std::vector<size_t> picked;
  if (typed.empty()) return picked;
  Build();
  for (size_t i = 1; i <= table_.Size(); ++i)
    for (const std::string& t : typed)
      if (TypedPicks(t, names_[i - 1], paths_[i - 1], exactPatternCase)) {
        picked.push_back(i);
        break;
      }
  return picked;
}

std::vector<size_t> NameLookup::Suggest(std::string_view utf8, size_t most) {
  while (utf8.starts_with("./")) utf8.remove_prefix(2);
  std::vector<size_t> found;
  auto offer = [&](size_t i) {
    if (found.size() < most && std::none_of(found.begin(), found.end(), [&](size_t k) {
          return table_.Name(k) == table_.Name(i);
        }))
      found.push_back(i);
  };
  // The other separator: the path with backslashes, or the name with slashes (or mixed).
  std::string asPath(utf8);
  std::replace(asPath.begin(), asPath.end(), '\\', '/');
  if (asPath.starts_with("../")) asPath.erase(0, 3);
  std::string asName(utf8);
  std::replace(asName.begin(), asName.end(), '/', '\\');
  if (!asName.starts_with("..\\")) asName.insert(0, "..\\");
  for (const std::string& other : {asPath, asName})
    if (other != utf8)
      for (const size_t i : FindAll(other)) offer(i);
  // The same file name in another folder.
  const std::string_view leaf = LeafOf(utf8);
  if (!leaf.empty()) {
    Build();
    for (size_t i = 1; i <= table_.Size() && found.size() < most; ++i)
      if (EqualIgnoringCase(LeafOf(names_[i - 1]), leaf)) offer(i);
  }
  return found;
}

}  // namespace zrk
