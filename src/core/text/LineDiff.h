#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zrk {

/// How many unchanged lines a unified diff shows around each change, as `diff -u` does.
inline constexpr size_t UNIFIED_CONTEXT_LINES = 3;

/// The unified diff of two texts, as `diff -u` and `git diff` print it: a `--- oldLabel` and a
/// `+++ newLabel` line, then hunks (`@@ -a,b +c,d @@`) of the changed lines (`-` old, `+` new,
/// each run of removals before its additions) with `context` unchanged lines (` `) around
/// them; hunks closer than twice that are one. A line runs to its "\n", which is part of it:
/// a last line without one differs from the same line with one, and is followed by
/// "\ No newline at end of file". The lines are matched by a shortest edit script (Myers);
/// past a few thousand differing lines the rest of the middle is given as removed and added
/// whole, so that the time and memory stay bounded. Empty when the texts are equal.
std::string UnifiedDiff(std::string_view oldText, std::string_view newText,
                        std::string_view oldLabel, std::string_view newLabel,
                        size_t context = UNIFIED_CONTEXT_LINES);

}  // namespace zrk
