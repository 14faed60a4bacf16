// Unified diffs of two texts, line by line.
#include "core/text/LineDiff.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zrk {
namespace {

// The lines of a text, each with its "\n" (the last one may have none).
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t newline = text.find('\n', start);
    const size_t stop = newline == std::string_view::npos ? text.size() : newline + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

enum class Op : uint8_t { Same, Remove, Add };

// How many differing lines the search looks for at most. Its trace holds about the square of
// this many numbers (16 MiB here); a text that differs more is given the rest whole.
constexpr int MAX_EDIT_COST = 2000;

// The shortest edit script from `a` to `b`, lines given as numbers, by Myers' greedy search
// of the furthest point each diagonal reaches with d differences: Same takes a line of both,
// Remove one of `a`, Add one of `b`. False when more than MAX_EDIT_COST lines differ.
bool ShortestEdit(const std::vector<int>& a, const std::vector<int>& b, std::vector<Op>& ops) {
  const int n = int(a.size()), m = int(b.size());
  // trace[d][k + d]: the furthest x on diagonal k (x - y = k) after d differences; -1 where
  // the diagonal is not reached, or lies outside the grid.
  std::vector<std::vector<int>> trace;
  auto reached = [&](int d, int k) {
    return d < 0 || k < -d || k > d ? -1 : trace[size_t(d)][size_t(k + d)];
  };
  // Where the d-th difference puts the path on diagonal k: one line of `a` more from diagonal
  // k - 1, or one of `b` more from k + 1, whichever goes further; -1 when neither move stays
  // inside the grid. `added` tells which.
  auto step = [&](int d, int k, bool& added) {
    const int left = reached(d - 1, k - 1), above = reached(d - 1, k + 1);
    const int removeX = left >= 0 && left < n ? left + 1 : -1;
    const int addX = above >= 0 && above - (k + 1) < m ? above : -1;
    added = addX > removeX;
    return std::max(removeX, addX);
  };
  const int limit = std::min(n + m, MAX_EDIT_COST);
  int cost = -1;
  for (int d = 0; d <= limit && cost < 0; ++d) {
    std::vector<int> row(2 * size_t(d) + 1, -1);
    int k = std::max(-d, -m);
    if ((k + d) % 2 != 0) ++k;
    for (; k <= std::min(d, n); k += 2) {
      bool added = false;
      int x = d == 0 ? 0 : step(d, k, added);
      if (x < 0) continue;
      int y = x - k;
      while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) ++x, ++y;
      row[size_t(k + d)] = x;
      if (x == n && y == m) {
        cost = d;
        break;
      }
    }
    trace.push_back(std::move(row));
  }
  if (cost < 0) return false;

  // Back from the end: each difference, and the run of equal lines after it.
  std::vector<Op> reversed;
  int x = n, y = m;
  for (int d = cost; d > 0; --d) {
    const int k = x - y;
    bool added = false;
    const int start = step(d, k, added);  // where the move onto diagonal k ends
    for (; x > start; --x, --y) reversed.push_back(Op::Same);
    reversed.push_back(added ? Op::Add : Op::Remove);
    if (added)
      --y;
    else
      --x;
  }
  for (; x > 0; --x) reversed.push_back(Op::Same);
  ops.assign(reversed.rbegin(), reversed.rend());
  return true;
}

// "-3,2" in a hunk's head: the first line (1-based) and the count; an empty range names the
// line before it, and a count of one is left out.
std::string Range(size_t first, size_t count) {
  if (count == 0) return std::to_string(first) + ",0";
  if (count == 1) return std::to_string(first + 1);
  return std::to_string(first + 1) + "," + std::to_string(count);
}

void AppendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string UnifiedDiff(std::string_view oldText, std::string_view newText,
                        std::string_view oldLabel, std::string_view newLabel, size_t context) {
  if (oldText == newText) return {};
  const std::vector<std::string_view> a = SplitLines(oldText), b = SplitLines(newText);

  // The lines both begin and end with need no search.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  std::unordered_map<std::string_view, int> numbers;
  auto number = [&](std::string_view line) {
    return numbers.emplace(line, int(numbers.size())).first->second;
  };
  std::vector<int> middleA, middleB;
  for (size_t i = head; i < a.size() - tail; ++i) middleA.push_back(number(a[i]));
  for (size_t i = head; i < b.size() - tail; ++i) middleB.push_back(number(b[i]));
  std::vector<Op> middle;
  if (!ShortestEdit(middleA, middleB, middle)) {
    middle.assign(middleA.size(), Op::Remove);
    middle.insert(middle.end(), middleB.size(), Op::Add);
  }
  std::vector<Op> ops(head, Op::Same);
  ops.insert(ops.end(), middle.begin(), middle.end());
  ops.insert(ops.end(), tail, Op::Same);

  // Where each op starts in either text.
  std::vector<size_t> atA(ops.size() + 1), atB(ops.size() + 1);
  for (size_t i = 0; i < ops.size(); ++i) {
    atA[i + 1] = atA[i] + (ops[i] != Op::Add);
    atB[i + 1] = atB[i] + (ops[i] != Op::Remove);
  }

  std::string out;
  out.append("--- ").append(oldLabel).append("\n+++ ").append(newLabel).append("\n");
  const size_t total = ops.size();
  for (size_t i = 0; i < total;) {
    size_t change = i;
    while (change < total && ops[change] == Op::Same) ++change;
    if (change == total) break;
    // The hunk takes every later change that its context would meet.
    size_t end = change;
    for (;;) {
      while (end < total && ops[end] != Op::Same) ++end;
      size_t next = end;
      while (next < total && ops[next] == Op::Same) ++next;
      if (next == total || next - end > 2 * context) break;
      end = next;
    }
    const size_t from = std::max(i, change >= context ? change - context : 0);
    const size_t to = std::min(total, end + context);
    out += "@@ -" + Range(atA[from], atA[to] - atA[from]) + " +" +
           Range(atB[from], atB[to] - atB[from]) + " @@\n";
    for (size_t k = from; k < to;) {
      if (ops[k] == Op::Same) {
        AppendLine(out, ' ', a[atA[k]]);
        ++k;
        continue;
      }
      // A run of changes shows its removed lines first, then its added ones.
      size_t run = k;
      while (run < to && ops[run] != Op::Same) ++run;
      for (size_t r = k; r < run; ++r)
        if (ops[r] == Op::Remove) AppendLine(out, '-', a[atA[r]]);
      for (size_t r = k; r < run; ++r)
        if (ops[r] == Op::Add) AppendLine(out, '+', b[atB[r]]);
      k = run;
    }
    i = to;
  }
  return out;
}

}  // namespace zrk
