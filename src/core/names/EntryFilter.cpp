#include "core/names/EntryFilter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

#include "core/names/Gbk.h"
#include "core/names/Match.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrk {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void AppendLowered(std::string& out, std::string_view gbk) {
  // Copied whole, then A-Z lowered in place: a million names in a fraction of the time that
  // appending them byte by byte takes.
  const size_t at = out.size();
  out.append(gbk);
  char* lowered = out.data() + at;
  for (size_t i = 0; i < gbk.size();) {
    const auto c = uint8_t(gbk[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') lowered[i] = char(c + 32);
      ++i;
    } else {
      i += GbkCharLength(gbk, i);
    }
  }
}

bool OnBoundary(std::string_view text, size_t at) {
  size_t i = 0;
  while (i < at) i += GbkCharLength(text, i);
  return i == at;
}

// `*` any run of characters, `?` one character (one or two bytes); everything else itself.
bool WildcardMatch(std::string_view p, std::string_view s) {
  // The shape typed most, "*.png": the text ends with the rest, on a character's start.
  if (p.size() >= 2 && p[0] == '*' && p.find_first_of("*?", 1) == std::string_view::npos) {
    const std::string_view rest = p.substr(1);
    return s.ends_with(rest) && OnBoundary(s, s.size() - rest.size());
  }
  size_t pi = 0, si = 0;
  size_t starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starS = si;
      continue;
    }
    if (pi < p.size()) {
      const size_t pl = GbkCharLength(p, pi), sl = GbkCharLength(s, si);
      if (p[pi] == '?') {
        ++pi;
        si += sl;
        continue;
      }
      if (pl == sl && std::memcmp(p.data() + pi, s.data() + si, pl) == 0) {
        pi += pl;
        si += sl;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    pi = starP;
    starS += GbkCharLength(s, starS);
    si = starS;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::string_view FileNameOf(std::string_view name) {
  size_t leaf = 0;
  for (size_t i = 0; i < name.size(); i += GbkCharLength(name, i))
    if (IsSeparator(name[i])) leaf = i + 1;
  return name.substr(leaf);
}

// The longest run of the pattern without wildcards: every match holds it, so a fast search
// for it rules out most names before the pattern is tried.
std::string_view LongestLiteral(std::string_view p) {
  std::string_view best;
  size_t start = 0;
  for (size_t i = 0; i <= p.size();) {
    if (i == p.size() || p[i] == '*' || p[i] == '?') {
      if (i - start > best.size()) best = p.substr(start, i - start);
      start = ++i;
    } else {
      i += GbkCharLength(p, i);
    }
  }
  return best;
}

// Where `needle` first occurs in [text, text + size), or null. Sixteen places at a time are
// tried by the needle's first and last bytes at once, and only where both fit by the rest:
// several times the speed of memmem for the short texts a filter holds, whatever they are.
const char* FindBytes(const char* text, size_t size, std::string_view needle) {
  const size_t k = needle.size();
  size_t i = 0;
#if defined(__SSE2__)
  if (k >= 2) {
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[k - 1]);
    // Each step reads text[i, i + 16) and text[i + k - 1, i + k + 15).
    for (; i + k + 15 <= size; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + k - 1));
      auto fits = unsigned(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (fits) {
        const int at = __builtin_ctz(fits);
        if (std::memcmp(text + i + at + 1, needle.data() + 1, k - 2) == 0) return text + i + at;
        fits &= fits - 1;
      }
    }
  }
#endif
  // The last places (or every place without the vector instructions).
  return static_cast<const char*>(memmem(text + i, size - i, needle.data(), k));
}

}  // namespace

std::string LowerForFilter(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size());
  AppendLowered(out, gbk);
  return out;
}

EntryFilter::EntryFilter(std::string_view gbkText) : text_(LowerForFilter(gbkText)) {
  pattern_ = text_.find_first_of("*?") != std::string::npos;
}

bool EntryFilter::Matches(std::string_view name, std::string_view remark) const {
  return MatchesLowered(LowerForFilter(name), LowerForFilter(remark));
}

bool EntryFilter::MatchesLowered(std::string_view name, std::string_view remark) const {
  if (text_.empty()) return true;
  if (pattern_)
    return WildcardMatch(text_, name) || WildcardMatch(text_, FileNameOf(name)) ||
           (!remark.empty() && WildcardMatch(text_, remark));
  return GbkContains(name, text_, false) || GbkContains(remark, text_, false);
}

std::shared_ptr<const FilterCorpus> FilterCorpus::Build(const EntryTable& table) {
  FilterCorpusBuilder builder(table);
  builder.Step(table, table.Size());
  return builder.Finish(table);
}

FilterCorpusBuilder::FilterCorpusBuilder(const EntryTable& table)
    : corpus_(std::make_shared<FilterCorpus>()) {
  const size_t n = table.Size();
  size_t bytes = 0;
  for (size_t i = 1; i <= n; ++i) bytes += table.Name(i).size() + 1;
  corpus_->names_.reserve(bytes);
  corpus_->starts_.reserve(n + 1);
}

bool FilterCorpusBuilder::Step(const EntryTable& table, size_t count) {
  const size_t n = table.Size();
  for (size_t end = std::min(n, next_ - 1 + count); next_ <= end; ++next_) {
    corpus_->starts_.push_back(uint32_t(corpus_->names_.size()));
    AppendLowered(corpus_->names_, table.Name(next_));
    corpus_->names_ += '\0';
  }
  return next_ > n;
}

std::shared_ptr<const FilterCorpus> FilterCorpusBuilder::Finish(const EntryTable& table) {
  Step(table, table.Size());
  const size_t n = table.Size();
  corpus_->starts_.push_back(uint32_t(corpus_->names_.size()));
  for (const auto& [index, remark] : table.Remarks())
    if (index <= n) corpus_->remarks_.emplace_back(uint32_t(index), LowerForFilter(remark));
  std::sort(corpus_->remarks_.begin(), corpus_->remarks_.end());
  return std::move(corpus_);
}

std::string_view FilterCorpus::Remark(size_t index) const {
  auto it = std::lower_bound(remarks_.begin(), remarks_.end(), uint32_t(index),
                             [](const auto& r, uint32_t i) { return r.first < i; });
  return it != remarks_.end() && it->first == index ? std::string_view(it->second)
                                                    : std::string_view();
}

namespace {

// The names of entries [first, last] (1-based) that pass: false once `stopped` says so.
template <class Stopped>
bool ScanNames(const FilterCorpus& corpus, const EntryFilter& filter, std::string_view needle,
               size_t first, size_t last, const Stopped& stopped, std::vector<uint32_t>& hits) {
  if (needle.empty()) {
    // A pattern of wildcards alone: every name must be tried.
    for (size_t i = first; i <= last; ++i) {
      if ((i & 0xFFFF) == 0 && stopped()) return false;
      if (filter.MatchesLowered(corpus.Name(i), {})) hits.push_back(uint32_t(i));
    }
    return true;
  }
  // One search over all these names at once; a hit names its entry through the start offsets.
  const char* base = corpus.NamesData();
  const auto& starts = corpus.Starts();
  const size_t end = starts[last];
  size_t pos = starts[first - 1], entry = first - 1, searched = pos;
  while (pos < end) {
    const char* found = FindBytes(base + pos, end - pos, needle);
    if (!found) break;
    const size_t at = size_t(found - base);
    if (at - searched > (size_t(1) << 22)) {
      if (stopped()) return false;
      searched = at;
    }
    // The hit's name: hits lie close together, so the search steps out from the last one
    // in growing strides before it halves the step's range.
    size_t below = entry, stride = 1;
    while (below + stride < starts.size() && starts[below + stride] <= at) {
      below += stride;
      stride *= 2;
    }
    const size_t above = std::min(below + stride, starts.size());
    entry = size_t(std::upper_bound(starts.begin() + std::ptrdiff_t(below),
                                    starts.begin() + std::ptrdiff_t(above), uint32_t(at)) -
                   starts.begin()) -
            1;
    const size_t nameEnd = starts[entry + 1] - 1;
    if (at + needle.size() > nameEnd) {  // runs into the next name
      pos = at + 1;
      continue;
    }
    const std::string_view name = corpus.Name(entry + 1);
    const bool match =
        filter.IsPattern() ? filter.MatchesLowered(name, {}) : OnBoundary(name, at - starts[entry]);
    if (match) hits.push_back(uint32_t(entry + 1));
    // A pattern was tried on the whole name; plain text may still start later in it.
    pos = match || filter.IsPattern() ? nameEnd + 1 : at + 1;
  }
  return true;
}

}  // namespace

std::optional<std::vector<uint32_t>> FilterEntries(const FilterCorpus& corpus,
                                                   const EntryFilter& filter,
                                                   const std::atomic<bool>* stop) {
  const size_t n = corpus.Size();
  std::vector<uint32_t> hits;
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  if (filter.Empty()) {
    hits.resize(n);
    for (size_t i = 0; i < n; ++i) hits[i] = uint32_t(i + 1);
    return hits;
  }
  const std::string& text = filter.LoweredText();
  const std::string_view needle = filter.IsPattern() ? LongestLiteral(text) : text;

  // A large table is searched in two halves at once, the upper one on a thread of its own:
  // a keystroke's answer comes in about half the time where a second core is free.
  constexpr size_t SPLIT_FROM = size_t(1) << 16;
  bool whole = true;
  std::thread upper;
  std::vector<uint32_t> upperHits;
  bool upperWhole = true;
  size_t lowerLast = n;
  if (n >= SPLIT_FROM && std::thread::hardware_concurrency() >= 2) {
    const size_t middle = n / 2;
    try {
      upper = std::thread([&, middle] {
        upperWhole = ScanNames(corpus, filter, needle, middle + 1, n, stopped, upperHits);
      });
      lowerLast = middle;
    } catch (const std::system_error&) {
      // No thread to be had: the whole table on this one.
    }
  }
  if (n > 0) whole = ScanNames(corpus, filter, needle, 1, lowerLast, stopped, hits);
  if (upper.joinable()) {
    upper.join();
    whole = whole && upperWhole;
    hits.insert(hits.end(), upperHits.begin(), upperHits.end());
  }
  if (!whole) return std::nullopt;
  if (stopped()) return std::nullopt;

  // Remarks are few: each is tried, and its entry joins the hits in order.
  std::vector<uint32_t> byRemark;
  for (const auto& [index, remark] : corpus.remarks_) {
    if (filter.IsPattern() ? WildcardMatch(text, remark) : GbkContains(remark, text, false))
      byRemark.push_back(index);
  }
  if (!byRemark.empty()) {
    std::vector<uint32_t> merged;
    merged.reserve(hits.size() + byRemark.size());
    std::set_union(hits.begin(), hits.end(), byRemark.begin(), byRemark.end(),
                   std::back_inserter(merged));
    hits = std::move(merged);
  }
  return hits;
}

}  // namespace zrk
