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

// Matches the set that starts after '[' at p[i]; advances `i` past ']'. Returns false through
// `valid` when the set has no closing bracket (then '[' is an ordinary character).
bool SetMatches(std::string_view p, size_t& i, char32_t c, bool& valid) {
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
    if (lo <= c && c <= hi) hit = true;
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

bool GlobMatches(std::string_view p, std::string_view t) {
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
        ok = SetMatches(p, afterSet, c, valid);
        if (valid) {
          nextP = afterSet;
        } else {
          ++nextP;
          ok = c == U'[';
        }
      } else {
        ok = NextChar(p, nextP) == c;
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
  // The exact name first: most look-ups need no table of the other form.
  if (auto gbk = Utf8ToGbk(utf8)) {
    if (const size_t i = table_.Find(*gbk)) return i;
  }
  while (utf8.starts_with("./")) utf8.remove_prefix(2);
  Build();
  const auto it = byName_.find(utf8);
  return it == byName_.end() ? 0 : it->second;
}

std::vector<size_t> NameLookup::FindAll(std::string_view utf8) {
  if (auto gbk = Utf8ToGbk(utf8)) {
    if (const size_t i = table_.Find(*gbk)) return {i};
  }
  while (utf8.starts_with("./")) utf8.remove_prefix(2);
  Build();
  const auto it = byName_.find(utf8);
  if (it == byName_.end()) return {};
  std::vector<size_t> all = {it->second};
  const auto [from, to] = sharers_.equal_range(utf8);
  for (auto s = from; s != to; ++s) {
    // One name listed once: records of the very same name are one entry to the user.
    const bool seen = std::any_of(
        all.begin(), all.end(), [&](size_t k) { return table_.Name(k) == table_.Name(s->second); });
    if (!seen) all.push_back(s->second);
  }
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<size_t> NameLookup::Match(std::string_view pattern) {
  while (pattern.starts_with("./")) pattern.remove_prefix(2);
  Build();
  std::vector<size_t> hits;
  for (size_t i = 1; i <= table_.Size(); ++i)
    if (GlobMatches(pattern, names_[i - 1]) ||
        (!paths_[i - 1].empty() && GlobMatches(pattern, paths_[i - 1])))
      hits.push_back(i);
  return hits;
}

}  // namespace zrk
