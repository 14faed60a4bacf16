#include "core/names/CaseTwins.h"

#include <algorithm>

#include "core/names/Gbk.h"

namespace zrk {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// FNV-1a over the name with A-Z folded; a double-byte character goes in as it is, since its
// second byte may look like a letter.
uint32_t FoldedHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < s.size();) {
    const size_t len = GbkCharLength(s, i);
    for (size_t k = 0; k < len; ++k) {
      h ^= uint8_t(len == 1 ? FoldAscii(s[i]) : s[i + k]);
      h *= 16777619u;
    }
    i += len;
  }
  return h;
}

// Of two candidates for a look-up, the better one: an exact equal, else the first in table
// order.
size_t Better(size_t best, size_t candidate, std::string_view name, const EntryTable& table) {
  if (best == 0) return candidate;
  const bool bestExact = table.Name(best) == name;
  const bool candidateExact = table.Name(candidate) == name;
  if (bestExact != candidateExact) return bestExact ? best : candidate;
  return std::min(best, candidate);
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    // Lead bytes (0x81 and up) never fold, so both names split into characters alike as long
    // as they agree so far.
    const size_t len = GbkCharLength(a, i);
    if (len != GbkCharLength(b, i)) return false;
    if (len == 1 ? FoldAscii(a[i]) != FoldAscii(b[i]) : a.substr(i, 2) != b.substr(i, 2))
      return false;
    i += len;
  }
  return true;
}

size_t FindNameIgnoringCase(const EntryTable& table, std::string_view name, size_t except) {
  size_t twin = 0;
  for (size_t i = 1; i <= table.Size(); ++i) {
    if (table.At(i).nameLength != name.size() || i == except) continue;
    const std::string_view other = table.Name(i);
    if (other == name) return i;
    if (twin == 0 && SameNameIgnoringCase(other, name)) twin = i;
  }
  return twin;
}

NameIgnoringCaseIndex::NameIgnoringCaseIndex(const EntryTable& table) : table_(table) {
  size_t buckets = 64;
  while (buckets < table.Size() * 2) buckets *= 2;
  heads_.assign(buckets, 0);
  next_.assign(table.Size() + 1, 0);
  hashes_.assign(table.Size() + 1, 0);
  for (size_t i = 1; i <= table.Size(); ++i) Link(i, FoldedHash(table.Name(i)));
}

void NameIgnoringCaseIndex::Link(size_t index, uint32_t hash) {
  if (index >= next_.size()) {
    next_.resize(index + 1, 0);
    hashes_.resize(index + 1, 0);
  }
  hashes_[index] = hash;
  uint32_t& head = heads_[hash & (heads_.size() - 1)];
  next_[index] = head;
  head = uint32_t(index);
  ++filed_;
}

void NameIgnoringCaseIndex::Unlink(size_t index) {
  uint32_t* at = &heads_[hashes_[index] & (heads_.size() - 1)];
  while (*at != 0 && *at != index) at = &next_[*at];
  if (*at == 0) return;
  *at = next_[index];
  next_[index] = 0;
  --filed_;
}

void NameIgnoringCaseIndex::Grow() {
  std::vector<uint32_t> order;
  order.reserve(filed_);
  for (uint32_t head : heads_)
    for (uint32_t i = head; i != 0; i = next_[i]) order.push_back(i);
  heads_.assign(heads_.size() * 2, 0);
  filed_ = 0;
  for (const uint32_t i : order) Link(i, hashes_[i]);
}

void NameIgnoringCaseIndex::Update(size_t index) {
  if (!table_.Contains(index)) return;
  if (index < next_.size()) Unlink(index);  // not filed yet: finds nothing to unlink
  if (filed_ + 1 > heads_.size() / 2) Grow();
  Link(index, FoldedHash(table_.Name(index)));
}

size_t NameIgnoringCaseIndex::Find(std::string_view name, size_t except) const {
  size_t best = 0;
  for (uint32_t i = heads_[FoldedHash(name) & (heads_.size() - 1)]; i != 0; i = next_[i]) {
    if (i == except || !table_.Contains(i)) continue;
    const std::string_view other = table_.Name(i);
    if (SameNameIgnoringCase(other, name)) best = Better(best, i, name, table_);
  }
  return best;
}

}  // namespace zrk
