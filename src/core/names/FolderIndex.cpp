#include "core/names/FolderIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/names/EntryFilter.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"

namespace zrk {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
uint8_t FoldAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// Where the path below the root starts: after a leading "..\", which every name of the
// game's packs carries.
size_t PathStart(std::string_view name) {
  return name.size() >= 3 && name[0] == '.' && name[1] == '.' && IsSeparator(name[2]) ? 3 : 0;
}

// Where the file name starts: after the last separator on a character boundary (a GBK
// character's second byte may be a backslash).
size_t LeafStart(std::string_view name) {
  size_t leaf = PathStart(name);
  for (size_t i = leaf; i < name.size();) {
    const auto c = uint8_t(name[i]);
    if (c < 0x80) {
      ++i;
      if (IsSeparator(char(c))) leaf = i;
    } else {
      i += GbkCharLength(name, i);
    }
  }
  return leaf;
}

// Calls f(component) for every non-empty folder level of name[start, leaf).
template <class F>
void ForEachFolder(std::string_view name, size_t leaf, F&& f) {
  size_t start = PathStart(name);
  for (size_t i = start; i < leaf;) {
    if (IsSeparator(name[i])) {
      if (i > start) f(name.substr(start, i - start));
      start = ++i;
    } else {
      i += GbkCharLength(name, i);
    }
  }
}

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Sorts numbers by their bits [from, to), keeping the order of numbers equal there: eleven
// bits a pass, a few passes over the whole list instead of a comparison sort.
void RadixSort(std::vector<uint64_t>& values, int from, int to) {
  constexpr int DIGIT = 11;
  std::vector<uint64_t> other(values.size());
  for (int shift = from; shift < to; shift += DIGIT) {
    size_t start[(1 << DIGIT) + 1] = {};
    for (const uint64_t v : values) ++start[((v >> shift) & ((1 << DIGIT) - 1)) + 1];
    for (size_t d = 1; d <= (1 << DIGIT); ++d) start[d] += start[d - 1];
    for (const uint64_t v : values) other[start[(v >> shift) & ((1 << DIGIT) - 1)]++] = v;
    values.swap(other);
  }
}

// The first 16 bytes of a natural sort key, big-endian and padded with zeros: unequal heads
// order as the whole keys do, since a key ordered before any longer key it begins.
void KeyHead(std::string_view key, uint64_t head[2]) {
  head[0] = head[1] = 0;
  for (size_t b = 0; b < std::min<size_t>(key.size(), 16); ++b)
    head[b / 8] |= uint64_t(uint8_t(key[b])) << (56 - 8 * (b % 8));
}

}  // namespace

std::optional<NameRanks> NameRanks::Build(const FilterCorpus& corpus,
                                          const std::atomic<bool>* stop) {
  // The snapshot's names have A-Z lowered, which the natural order folds anyway: names equal
  // there differ at most in case, and share a rank.
  struct Stopped {};
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  struct Keyed {
    uint64_t head[2];
    uint32_t index;
    uint16_t leaf;  // where the file name starts
  };
  const size_t n = corpus.Size();
  std::vector<Keyed> keyed(n);
  std::string key;
  for (size_t i = 1; i <= n; ++i) {
    if ((i & 0xFFFF) == 0 && stopped()) return std::nullopt;
    const std::string_view name = corpus.Name(i);
    Keyed& k = keyed[i - 1];
    k.index = uint32_t(i);
    k.leaf = uint16_t(LeafStart(name));
    key.clear();
    AppendNaturalSortKey(name.substr(k.leaf), key);
    KeyHead(key, k.head);
  }
  auto leafOf = [&](const Keyed& k) { return corpus.Name(k.index).substr(k.leaf); };
  try {
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
      if (stopped()) throw Stopped{};
      if (x.head[0] != y.head[0]) return x.head[0] < y.head[0];
      if (x.head[1] != y.head[1]) return x.head[1] < y.head[1];
      const int c = NaturalCompare(leafOf(x), leafOf(y));
      return c != 0 ? c < 0 : x.index < y.index;
    });
  } catch (const Stopped&) {
    return std::nullopt;
  }
  NameRanks ranks;
  ranks.ranks_.resize(n);
  uint32_t rank = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && leafOf(keyed[k]) != leafOf(keyed[k - 1])) ++rank;
    ranks.ranks_[keyed[k].index - 1] = rank;
  }
  ranks.highest_ = rank;
  return ranks;
}

int NaturalCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  int zeros = 0;  // leading zeros decide between equal numbers, when nothing else does
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (int c = std::memcmp(a.data() + si, b.data() + sj, ei - si)) return c < 0 ? -1 : 1;
      if (!zeros && si - i != sj - j) zeros = si - i < sj - j ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const size_t ni = GbkCharLength(a, i), nj = GbkCharLength(b, j);
    if (ni == 1 && nj == 1) {
      const uint8_t ca = FoldAscii(uint8_t(a[i])), cb = FoldAscii(uint8_t(b[j]));
      if (ca != cb) return ca < cb ? -1 : 1;
    } else {
      // A double-byte character compares by its bytes (GBK orders its common characters by
      // pinyin); against a single byte, by the first byte.
      const int c = std::string_view(a.data() + i, ni).compare(std::string_view(b.data() + j, nj));
      if (c) return c < 0 ? -1 : 1;
    }
    i += ni;
    j += nj;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  if (zeros) return zeros;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void AppendNaturalSortKey(std::string_view name, std::string& out) {
  // A run of digits becomes one '0' (every digit compares alike with any other character,
  // since no other character lies among the digits), its length without leading zeros in two
  // bytes and those digits: equal runs compare by length, then digit by digit, as the value.
  // A single-byte character is folded, a double-byte one kept as it is.
  for (size_t i = 0; i < name.size();) {
    if (IsDigit(name[i])) {
      size_t start = i;
      while (start < name.size() && name[start] == '0') ++start;
      size_t end = start;
      while (end < name.size() && IsDigit(name[end])) ++end;
      const size_t length = std::min<size_t>(end - start, 0xFFFF);
      out.push_back('0');
      out.push_back(char(length >> 8));
      out.push_back(char(length & 0xFF));
      out.append(name.data() + start, end - start);
      i = end;
      continue;
    }
    const size_t n = GbkCharLength(name, i);
    if (n == 1) {
      out.push_back(char(FoldAscii(uint8_t(name[i]))));
      // A lead byte without its second byte is a character shorter than any two-byte one
      // it begins: a mark below every second byte says so.
      if (uint8_t(name[i]) >= 0x80) out.push_back('\x01');
    } else {
      out.append(name.data() + i, n);
    }
    i += n;
  }
}

FolderIndex::FolderIndex() {
  folders_.emplace_back();
  slots_.assign(16, 0);
}

size_t FolderIndex::Hash(uint32_t parent, std::string_view name) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(parent) * 0x9E3779B97F4A7C15ull);
  for (const char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return size_t(h ^ (h >> 29));
}

std::string_view FolderIndex::Name(uint32_t folder) const {
  const Folder& f = folders_[folder];
  return std::string_view(names_).substr(f.nameOffset, f.nameLength);
}

uint32_t FolderIndex::Child(uint32_t parent, std::string_view name) const {
  const size_t mask = slots_.size() - 1;
  for (size_t s = Hash(parent, name) & mask;; s = (s + 1) & mask) {
    const uint32_t id = slots_[s];
    if (id == 0) return NONE;
    if (folders_[id - 1].parent == parent && Name(id - 1) == name) return id - 1;
  }
}

void FolderIndex::Rehash() {
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (uint32_t id = 1; id < folders_.size(); ++id) {
    size_t s = Hash(folders_[id].parent, Name(id)) & mask;
    while (slots[s]) s = (s + 1) & mask;
    slots[s] = id + 1;
  }
  slots_ = std::move(slots);
}

uint32_t FolderIndex::FindOrAdd(uint32_t parent, std::string_view name) {
  const size_t mask = slots_.size() - 1;
  size_t s = Hash(parent, name) & mask;
  for (;; s = (s + 1) & mask) {
    const uint32_t id = slots_[s];
    if (id == 0) break;
    if (folders_[id - 1].parent == parent && Name(id - 1) == name) return id - 1;
  }
  Folder f;
  f.parent = parent;
  f.depth = folders_[parent].depth + 1;
  f.nameOffset = uint32_t(names_.size());
  f.nameLength = uint32_t(name.size());
  names_.append(name);
  const auto id = uint32_t(folders_.size());
  folders_.push_back(f);
  slots_[s] = id + 1;
  if (folders_.size() * 2 > slots_.size()) Rehash();
  return id;
}

void FolderIndex::Place(size_t e, std::string_view name) {
  const size_t leaf = LeafStart(name);
  leafStart_[e - 1] = uint16_t(std::min<size_t>(leaf, UINT16_MAX));
  uint32_t folder = ROOT;
  ForEachFolder(name, leaf, [&](std::string_view part) { folder = FindOrAdd(folder, part); });
  folderOf_[e - 1] = folder;
}

FolderIndexBuilder::FolderIndexBuilder(const EntryTable& table) {
  // Filled as the names are read: the fresh pages are touched a slice at a time.
  index_.folderOf_.reserve(table.Size());
  index_.leafStart_.reserve(table.Size());
}

bool FolderIndexBuilder::Step(const EntryTable& table, size_t count) {
  const size_t n = table.Size();
  const size_t last = std::min(n, next_ - 1 + std::min(count, n));
  // Entries of one folder mostly follow each other: a name whose folder part equals the
  // previous name's lies in the same folder, found without splitting it.
  for (; next_ <= last; ++next_) {
    const std::string_view name = table.Name(next_);
    const size_t leaf = LeafStart(name);
    index_.leafStart_.push_back(uint16_t(std::min<size_t>(leaf, UINT16_MAX)));
    const std::string_view prefix = name.substr(0, leaf);
    if (next_ == 1 || prefix != previous_) {
      uint32_t folder = FolderIndex::ROOT;
      ForEachFolder(name, leaf,
                    [&](std::string_view part) { folder = index_.FindOrAdd(folder, part); });
      previous_ = prefix;
      previousFolder_ = folder;
    }
    index_.folderOf_.push_back(previousFolder_);
  }
  return next_ > n;
}

FolderIndex FolderIndexBuilder::Finish(const EntryTable& table) {
  Step(table, table.Size());
  index_.LayOut(table);
  return std::move(index_);
}

FolderIndex FolderIndex::Build(const EntryTable& table) {
  return FolderIndexBuilder(table).Finish(table);
}

bool FolderIndex::TakeInRemoval(const EntryTable& table, const std::vector<size_t>& removed) {
  // The table before the removal, which may have grown past this index meanwhile.
  const size_t before = folderOf_.size(), total = table.Size() + removed.size();
  if (total < before || (!removed.empty() && removed.back() > total)) {
    *this = Build(table);  // not the table this index and the removal describe
    return false;
  }
  const size_t folders = folders_.size();
  folderOf_.resize(total, ROOT);
  leafStart_.resize(total, 0);
  // The removed entries' places go; later entries move down, folders and file names kept.
  size_t kept = 0, next = 0, appended = 0;
  for (size_t e = 1; e <= total; ++e) {
    if (next < removed.size() && removed[next] == e) {
      ++next;
      continue;
    }
    folderOf_[kept] = folderOf_[e - 1];
    leafStart_[kept] = leafStart_[e - 1];
    ++kept;
    if (e > before) ++appended;
  }
  folderOf_.resize(kept);
  leafStart_.resize(kept);
  // Entries appended before the removal and not taken in yet end the table now.
  for (size_t e = kept - appended + 1; e <= kept; ++e) Place(e, table.Name(e));
  return !LayOut(table) && folders_.size() == folders;
}

bool FolderIndex::TakeInChanges(const EntryTable& table, std::span<const size_t> changed) {
  const size_t before = folderOf_.size(), folders = folders_.size();
  if (table.Size() < before) {
    *this = Build(table);  // entries went: not a change this can take in
    return false;
  }
  folderOf_.resize(table.Size());
  leafStart_.resize(table.Size());
  for (const size_t e : changed)
    if (e >= 1 && e <= before) Place(e, table.Name(e));
  for (size_t e = before + 1; e <= table.Size(); ++e) Place(e, table.Name(e));
  return !LayOut(table) && folders_.size() == folders;
}

bool FolderIndex::DropEmptyFolders() {
  // How many entries lie below each folder; a folder's id is always larger than its parent's.
  const size_t folders = folders_.size();
  std::vector<uint64_t> below(folders, 0);
  for (const uint32_t f : folderOf_) ++below[f];
  for (size_t f = folders; f-- > 1;) below[folders_[f].parent] += below[f];
  bool empty = false;
  for (size_t f = 1; f < folders && !empty; ++f) empty = below[f] == 0;
  if (!empty) return false;
  // A folder that no entry's name makes any more is gone, as from a new build. The others
  // keep their order, so that a parent's id stays below its children's.
  std::vector<uint32_t> newId(folders, NONE);
  std::vector<Folder> kept;
  std::string names;
  for (size_t f = 0; f < folders; ++f) {
    if (f != ROOT && below[f] == 0) continue;
    newId[f] = uint32_t(kept.size());
    Folder folder = folders_[f];
    if (f != ROOT) folder.parent = newId[folder.parent];
    folder.nameOffset = uint32_t(names.size());
    names.append(Name(uint32_t(f)));
    kept.push_back(folder);
  }
  folders_ = std::move(kept);
  names_ = std::move(names);
  for (uint32_t& f : folderOf_) f = newId[f];
  slots_.assign(16, 0);
  while (folders_.size() * 2 > slots_.size()) slots_.resize(slots_.size() * 2);
  for (uint32_t id = 1; id < folders_.size(); ++id) {
    const size_t mask = slots_.size() - 1;
    size_t s = Hash(folders_[id].parent, Name(id)) & mask;
    while (slots_[s]) s = (s + 1) & mask;
    slots_[s] = id + 1;
  }
  return true;
}

bool FolderIndex::LayOut(const EntryTable& table) {
  const bool dropped = DropEmptyFolders();
  // Each folder's entries and children as ranges of two flat arrays.
  const size_t n = folderOf_.size();
  const size_t folders = folders_.size();
  std::vector<uint32_t> fill(folders + 1, 0);
  for (const uint32_t f : folderOf_) ++fill[f + 1];
  for (size_t f = 0; f < folders; ++f) fill[f + 1] += fill[f];
  for (size_t f = 0; f < folders; ++f) {
    folders_[f].entryBegin = fill[f];
    folders_[f].entryEnd = fill[f + 1];
  }
  entries_.resize(n);
  for (size_t e = 1; e <= n; ++e) entries_[fill[folderOf_[e - 1]]++] = uint32_t(e);

  std::fill(fill.begin(), fill.end(), 0);
  for (size_t f = 1; f < folders; ++f) ++fill[folders_[f].parent + 1];
  for (size_t f = 0; f < folders; ++f) fill[f + 1] += fill[f];
  for (size_t f = 0; f < folders; ++f) {
    folders_[f].childBegin = fill[f];
    folders_[f].childEnd = fill[f + 1];
  }
  children_.resize(folders ? folders - 1 : 0);
  for (size_t f = 1; f < folders; ++f) children_[fill[folders_[f].parent]++] = uint32_t(f);
  for (size_t f = 0; f < folders; ++f) {
    const Folder& parent = folders_[f];
    std::sort(children_.begin() + parent.childBegin, children_.begin() + parent.childEnd,
              [&](uint32_t x, uint32_t y) { return NaturalCompare(Name(x), Name(y)) < 0; });
  }
  RecountSizes(table);
  return dropped;
}

void FolderIndex::RecountSizes(const EntryTable& table) {
  for (Folder& f : folders_) {
    f.totalEntries = f.entryEnd - f.entryBegin;
    f.totalSize = 0;
    f.totalStored = 0;
  }
  for (size_t e = 1; e <= folderOf_.size() && e <= table.Size(); ++e) {
    Folder& f = folders_[folderOf_[e - 1]];
    const PackEntry& entry = table.At(e);
    f.totalSize += std::max(0, entry.unpackedSize);
    f.totalStored += std::max(0, entry.storedSize);
  }
  // A folder's id is always larger than its parent's: children add up into parents.
  for (size_t f = folders_.size(); f-- > 1;) {
    Folder& parent = folders_[folders_[f].parent];
    parent.totalEntries += folders_[f].totalEntries;
    parent.totalSize += folders_[f].totalSize;
    parent.totalStored += folders_[f].totalStored;
  }
}

std::string FolderIndex::Path(uint32_t folder) const {
  std::vector<uint32_t> chain;
  for (uint32_t f = folder; f != ROOT && f != NONE; f = folders_[f].parent) chain.push_back(f);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '\\';
    path.append(Name(*it));
  }
  return path;
}

uint32_t FolderIndex::FindPath(std::string_view path) const {
  uint32_t folder = ROOT;
  size_t start = 0;
  for (size_t i = 0; i <= path.size() && folder != NONE;) {
    if (i == path.size() || path[i] == '\\') {
      if (i > start) folder = Child(folder, path.substr(start, i - start));
      start = ++i;
    } else {
      i += GbkCharLength(path, i);
    }
  }
  return folder;
}

std::span<const uint32_t> FolderIndex::Children(uint32_t folder) const {
  const Folder& f = folders_[folder];
  return std::span<const uint32_t>(children_).subspan(f.childBegin, f.childEnd - f.childBegin);
}

std::span<const uint32_t> FolderIndex::Entries(uint32_t folder) const {
  const Folder& f = folders_[folder];
  return std::span<const uint32_t>(entries_).subspan(f.entryBegin, f.entryEnd - f.entryBegin);
}

bool FolderIndex::IsUnder(uint32_t folder, uint32_t ancestor) const {
  const uint32_t depth = folders_[ancestor].depth;
  while (folder != NONE && folders_[folder].depth > depth) folder = folders_[folder].parent;
  return folder == ancestor;
}

std::vector<size_t> FolderIndex::EntriesUnder(uint32_t folder) const {
  std::vector<size_t> out;
  out.reserve(size_t(folders_[folder].totalEntries));
  std::vector<uint32_t> stack{folder};
  while (!stack.empty()) {
    const uint32_t f = stack.back();
    stack.pop_back();
    for (const uint32_t e : Entries(f)) out.push_back(e);
    for (const uint32_t c : Children(f)) stack.push_back(c);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void FolderIndex::SortEntries(const EntryTable& table, std::vector<Item>& items, SortKey key,
                              bool descending, const NameRanks* ranks) const {
  const bool ranked = ranks && ranks->Size() == EntryCount() && ranks->Size() == table.Size() &&
                      std::all_of(items.begin(), items.end(), [&](const Item& i) {
                        return i.folder || (i.id >= 1 && i.id <= table.Size());
                      });
  if (!ranked) {
    SortByNameKeys(table, items, key, descending);
    return;
  }
  // Folders come first in either direction; they are few, and have no rank.
  const auto firstEntry =
      std::partition(items.begin(), items.end(), [](const Item& i) { return i.folder; });
  const std::span<Item> all(items);
  const auto folders = size_t(firstEntry - items.begin());
  SortByNameKeys(table, all.first(folders), key, descending);
  SortByRanks(table, all.subspan(folders), key, descending, *ranks);
}

void FolderIndex::SortByRanks(const EntryTable& table, std::span<Item> entries, SortKey key,
                              bool descending, const NameRanks& ranks) const {
  const size_t n = entries.size();
  if (n < 2) return;
  auto leafOf = [&](uint32_t id) { return LeafName(table, id); };
  if (key == SortKey::Name) {
    // By rank, turned around for descending, then by index: (rank, index) as one number,
    // sorted by its bits. Hits come in table order, which leaves only the rank's bits to sort.
    const int indexBits = std::bit_width(table.Size());
    const uint64_t indexMask = (uint64_t(1) << indexBits) - 1;
    std::vector<uint64_t> order(n);
    bool byIndex = true;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t id = entries[i].id;
      const uint64_t rank = descending ? ranks.Highest() - ranks.Of(id) : ranks.Of(id);
      order[i] = rank << indexBits | id;
      if (i > 0 && id < entries[i - 1].id) byIndex = false;
    }
    RadixSort(order, byIndex ? indexBits : 0, indexBits + std::bit_width(ranks.Highest()));
    // Names of one rank that differ in case go by their bytes, ties still by index.
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      bool differ = false;
      while (j < n && order[j] >> indexBits == order[i] >> indexBits) {
        differ = differ ||
                 leafOf(uint32_t(order[j] & indexMask)) != leafOf(uint32_t(order[i] & indexMask));
        ++j;
      }
      if (differ)
        std::stable_sort(
            order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j),
            [&](uint64_t x, uint64_t y) {
              const int c =
                  leafOf(uint32_t(x & indexMask)).compare(leafOf(uint32_t(y & indexMask)));
              return descending ? c > 0 : c < 0;
            });
      i = j;
    }
    for (size_t i = 0; i < n; ++i) entries[i] = {false, uint32_t(order[i] & indexMask)};
    return;
  }
  // Another column first, then the name A to Z: by rank, by bytes within a rank, by index.
  struct Ranked {
    uint32_t id = 0;
    uint32_t rank = 0;
    int64_t number = 0;
    std::string_view text;  // extension or remark
  };
  std::vector<std::string> lowered;
  if (key == SortKey::Type) lowered.reserve(n);  // `text` views stay valid
  std::vector<Ranked> ranked(n);
  for (size_t i = 0; i < n; ++i) {
    Ranked& r = ranked[i];
    r.id = entries[i].id;
    r.rank = ranks.Of(r.id);
    const PackEntry& e = table.At(r.id);
    if (key == SortKey::Size) r.number = e.unpackedSize;
    if (key == SortKey::Packed) r.number = e.storedSize;
    if (key == SortKey::Type) {
      const std::string_view leaf = leafOf(r.id);
      const std::string_view ext = EntryExtension(leaf);
      lowered.push_back(ext.size() == leaf.size() ? std::string() : AsciiLowerGbk(ext));
      r.text = lowered.back();
    }
    if (key == SortKey::Remark) r.text = table.Remark(r.id);
  }
  std::sort(ranked.begin(), ranked.end(), [&](const Ranked& x, const Ranked& y) {
    int c = 0;
    if (key == SortKey::Size || key == SortKey::Packed) c = Sign(x.number - y.number);
    if (key == SortKey::Type) c = x.text.compare(y.text);
    if (key == SortKey::Remark) c = NaturalCompare(x.text, y.text);
    if (descending) c = -c;
    if (c != 0) return c < 0;
    if (x.rank != y.rank) return x.rank < y.rank;
    if (const int b = leafOf(x.id).compare(leafOf(y.id))) return b < 0;
    return x.id < y.id;
  });
  for (size_t i = 0; i < n; ++i) entries[i] = {false, ranked[i].id};
}

void FolderIndex::SortByNameKeys(const EntryTable& table, std::span<Item> items, SortKey key,
                                 bool descending) const {
  // The keys are looked up once, not at every comparison.
  struct Keyed {
    Item item;
    std::string_view name;
    std::string_view text;  // extension or remark
    int64_t number = 0;
    const std::string* nameKeys = nullptr;  // the name's natural sort key lies in here
    size_t nameKeyAt = 0, nameKeySize = 0;
    // The key's first 16 bytes, big-endian and padded with zeros: most comparisons end
    // there, without reaching into `nameKeys`.
    uint64_t keyHead[2] = {0, 0};
  };
  // A part's keys and lowered extensions (compared without case), so that two parts can be
  // made at once.
  struct Part {
    std::string nameKeys;
    std::vector<std::string> lowered;
  };
  std::vector<Keyed> keyed(items.size());
  auto makeKeys = [&](size_t from, size_t to, Part& part) {
    if (key == SortKey::Type) part.lowered.reserve(to - from);  // `text` views stay valid
    part.nameKeys.reserve((to - from) * 24);
    for (size_t i = from; i < to; ++i) {
      const Item& item = items[i];
      Keyed& k = keyed[i];
      k.item = item;
      if (item.folder) {
        k.name = Name(item.id);
        if (key == SortKey::Size) k.number = TotalSize(item.id);
        if (key == SortKey::Packed) k.number = TotalStored(item.id);
      } else {
        k.name = LeafName(table, item.id);
        const PackEntry& e = table.At(item.id);
        if (key == SortKey::Size) k.number = e.unpackedSize;
        if (key == SortKey::Packed) k.number = e.storedSize;
        if (key == SortKey::Type) {
          const std::string_view ext = EntryExtension(k.name);
          part.lowered.push_back(ext.size() == k.name.size() ? std::string() : AsciiLowerGbk(ext));
          k.text = part.lowered.back();
        }
        if (key == SortKey::Remark) k.text = table.Remark(item.id);
      }
      k.nameKeys = &part.nameKeys;
      k.nameKeyAt = part.nameKeys.size();
      AppendNaturalSortKey(k.name, part.nameKeys);
      k.nameKeySize = part.nameKeys.size() - k.nameKeyAt;
      KeyHead(std::string_view(part.nameKeys).substr(k.nameKeyAt, k.nameKeySize), k.keyHead);
    }
  };
  // Names are compared by their keys, and by NaturalCompare only where the keys are equal.
  auto compareNames = [](const Keyed& x, const Keyed& y) {
    // Padded with the smallest byte, a head orders a key before any longer key it begins:
    // unequal heads order as the whole keys do, equal ones go on to the whole keys.
    if (x.keyHead[0] != y.keyHead[0]) return x.keyHead[0] < y.keyHead[0] ? -1 : 1;
    if (x.keyHead[1] != y.keyHead[1]) return x.keyHead[1] < y.keyHead[1] ? -1 : 1;
    const std::string_view kx(x.nameKeys->data() + x.nameKeyAt, x.nameKeySize);
    const std::string_view ky(y.nameKeys->data() + y.nameKeyAt, y.nameKeySize);
    const int c = kx.compare(ky);
    if (c) return c < 0 ? -1 : 1;
    return NaturalCompare(x.name, y.name);
  };
  // Descending order turns the column's own order around; ties still go by name, A to Z.
  auto less = [key, descending, &compareNames](const Keyed& x, const Keyed& y) {
    if (x.item.folder != y.item.folder) return x.item.folder;
    int c = 0;
    if (key == SortKey::Size || key == SortKey::Packed) c = Sign(x.number - y.number);
    if (key == SortKey::Type) c = x.text.compare(y.text);
    if (key == SortKey::Remark) c = NaturalCompare(x.text, y.text);
    if (key == SortKey::Name) c = compareNames(x, y);
    if (descending) c = -c;
    if (c == 0) c = compareNames(x, y);
    if (c == 0) return x.item.id < y.item.id;
    return c < 0;
  };
  // Many items (a filter's hits) are keyed and sorted in two halves at once, then merged.
  Part parts[2];
  constexpr size_t SPLIT_FROM = size_t(1) << 15;
  bool sorted = false;
  if (keyed.size() >= SPLIT_FROM && std::thread::hardware_concurrency() >= 2) {
    const size_t half = keyed.size() / 2;
    const auto middle = keyed.begin() + std::ptrdiff_t(half);
    try {
      std::thread lower([&] {
        makeKeys(0, half, parts[0]);
        std::sort(keyed.begin(), middle, less);
      });
      makeKeys(half, keyed.size(), parts[1]);
      std::sort(middle, keyed.end(), less);
      lower.join();
      std::inplace_merge(keyed.begin(), middle, keyed.end(), less);
      sorted = true;
    } catch (const std::system_error&) {
      // No thread to be had: keyed and sorted whole below.
    }
  }
  if (!sorted) {
    makeKeys(0, keyed.size(), parts[0]);
    std::sort(keyed.begin(), keyed.end(), less);
  }
  for (size_t i = 0; i < keyed.size(); ++i) items[i] = keyed[i].item;
}

std::vector<FolderIndex::Item> FolderIndex::Contents(const EntryTable& table, uint32_t folder,
                                                     SortKey key, bool descending,
                                                     const NameRanks* ranks) const {
  std::vector<Item> items;
  const auto children = Children(folder);
  const auto entries = Entries(folder);
  items.reserve(children.size() + entries.size());
  for (const uint32_t c : children) items.push_back({true, c});
  for (const uint32_t e : entries) items.push_back({false, e});
  SortEntries(table, items, key, descending, ranks);
  return items;
}

std::string RenameFolderInName(std::string_view name, uint32_t depth, std::string_view newName) {
  const size_t leaf = LeafStart(name);
  uint32_t level = 0;
  std::string out;
  ForEachFolder(name, leaf, [&](std::string_view part) {
    if (++level != depth) return;
    const size_t at = size_t(part.data() - name.data());
    out.reserve(name.size() - part.size() + newName.size());
    out.append(name.substr(0, at)).append(newName).append(name.substr(at + part.size()));
  });
  return level >= depth && !out.empty() ? out : std::string(name);
}

}  // namespace zrk
