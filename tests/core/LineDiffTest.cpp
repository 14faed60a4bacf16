#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/LineDiff.h"

namespace zrk {
namespace {

TEST(LineDiff, PrintsHunksAsDiffDashU) {
  struct Case {
    const char* what;
    std::string before, after, diff;  // diff without its two label lines
  };
  const std::string twelve = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  const Case cases[] = {
      {"one line changed in the middle", twelve, "1\n2\n3\n4\n5\n6x\n7\n8\n9\n10\n11\n12\n",
       "@@ -3,7 +3,7 @@\n 3\n 4\n 5\n-6\n+6x\n 7\n 8\n 9\n"},
      {"changes seven lines apart make two hunks", twelve,
       "1\n2x\n3\n4\n5\n6\n7\n8\n9\n10x\n11\n12\n",
       "@@ -1,5 +1,5 @@\n 1\n-2\n+2x\n 3\n 4\n 5\n@@ -7,6 +7,6 @@\n 7\n 8\n 9\n-10\n+10x\n 11\n "
       "12\n"},
      {"changes six lines apart make one", twelve, "1\n2x\n3\n4\n5\n6\n7\n8\n9x\n10\n11\n12\n",
       "@@ -1,12 +1,12 @@\n 1\n-2\n+2x\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n+9x\n 10\n 11\n 12\n"},
      {"lines added at the start of an empty text", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"every line removed", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"a line inserted names the line before", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nnew\ne\n",
       "@@ -2,4 +2,5 @@\n b\n c\n d\n+new\n e\n"},
      {"removals come before additions", "a\nb\nc\n", "x\ny\nc\n",
       "@@ -1,3 +1,3 @@\n-a\n-b\n+x\n+y\n c\n"},
      {"a last line that loses its line break", "a\nb\n", "a\nb",
       "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
      {"a last line without one that changes", "a\nb", "a\nc",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"a carriage return is part of its line", "k=1\r\n", "k=1\n", "@@ -1 +1 @@\n-k=1\r\n+k=1\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnifiedDiff(c.before, c.after, "old", "new"), "--- old\n+++ new\n" + c.diff)
        << c.what;
  EXPECT_EQ(UnifiedDiff("same\n", "same\n", "old", "new"), "");
}

// Applies a unified diff to `before` as patch(1) would, noting in `problem` a context or
// removed line that is not there, or hunks out of order.
std::string Apply(const std::string& before, const std::string& diff, std::string& problem) {
  std::vector<std::string> lines, out;
  for (size_t at = 0; at < before.size();) {
    const size_t end = std::min(before.find('\n', at), before.size() - 1) + 1;
    lines.push_back(before.substr(at, end - at));
    at = end;
  }
  std::istringstream in(diff);
  std::string line;
  std::getline(in, line);  // ---
  std::getline(in, line);  // +++
  size_t next = 0;         // the first line of `before` not yet taken
  char lastMark = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("@@ -")) {
      size_t used = 0;
      const size_t first = std::stoul(line.substr(4), &used);
      const size_t count = line[4 + used] == ',' ? std::stoul(line.substr(5 + used)) : 1;
      const size_t from = count == 0 ? first : first - 1;
      if (from < next) problem = "hunks overlap or go backwards: " + line;
      while (next < from && next < lines.size()) out.push_back(lines[next++]);
      continue;
    }
    if (line == "\\ No newline at end of file") {
      if (lastMark != '-' && !out.empty() && out.back().ends_with('\n')) out.back().pop_back();
      continue;
    }
    lastMark = line[0];
    const std::string text = line.substr(1) + "\n";
    if (lastMark == '+') {
      out.push_back(text);
      continue;
    }
    // An old last line without a line break is compared with one.
    if (next >= lines.size() || (lines[next] != text && lines[next] + "\n" != text))
      problem = "the diff does not fit the old text at line " + std::to_string(next + 1);
    if (lastMark == ' ') out.push_back(text);
    ++next;
  }
  while (next < lines.size()) out.push_back(lines[next++]);
  std::string after;
  for (const std::string& l : out) after += l;
  return after;
}

TEST(LineDiff, TurnsTheOldTextIntoTheNewAndTakesFewLines) {
  // Texts of few distinct lines, so that many lines repeat and the search has choices.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    auto text = [&](size_t lines) {
      std::string t;
      for (size_t i = 0; i < lines; ++i) t += std::string(1, char('a' + rng() % 4)) + "\n";
      return t;
    };
    const std::string before = text(rng() % 30);
    std::string after = before;
    // A few edits: lines dropped or added.
    const size_t edits = 1 + rng() % 4;
    for (size_t edit = 0; edit < edits; ++edit) {
      const size_t at = after.empty() ? 0 : (rng() % (after.size() / 2 + 1)) * 2;
      if (rng() % 2 && at < after.size())
        after.erase(at, 2);
      else
        after.insert(at, std::string(1, char('a' + rng() % 6)) + "\n");
    }
    if (rng() % 5 == 0 && !after.empty()) after.pop_back();  // no final line break
    const std::string diff = UnifiedDiff(before, after, "a", "b");
    std::string problem;
    EXPECT_EQ(Apply(before, diff, problem), after) << before << "--\n" << after << "--\n" << diff;
    EXPECT_EQ(problem, "") << diff;
    // The script is a shortest one: no more changed lines than the edits made, and the
    // last line's break taken away (one removed, one added).
    size_t changed = 0;
    std::istringstream lines(diff);
    for (std::string l; std::getline(lines, l);)
      changed += (l.starts_with('-') && !l.starts_with("---")) ||
                 (l.starts_with('+') && !l.starts_with("+++"));
    EXPECT_LE(changed, edits + 2) << diff;
  }
}

TEST(LineDiff, GivesTheMiddleWholeWhenTooMuchDiffers) {
  // Two texts with no line in common, past the search's bound: still a diff that applies.
  std::string before, after;
  for (int i = 0; i < 5000; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  const std::string diff =
      UnifiedDiff("head\n" + before + "tail\n", "head\n" + after + "tail\n", "a", "b");
  EXPECT_TRUE(diff.starts_with("--- a\n+++ b\n@@ -1,5002 +1,5002 @@\n head\n-old 0\n")) << diff;
  std::string problem;
  EXPECT_EQ(Apply("head\n" + before + "tail\n", diff, problem), "head\n" + after + "tail\n");
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace zrk
