#pragma once

#include <gtest/gtest.h>

#include <string_view>

namespace zrk::test {

/// Whether this run insists on having `need` (a word such as "fuse" or "tmpfs"): true when
/// ZRK_TEST_NEEDS, a comma-separated list, names it or says "all". CI sets it, so that a test
/// the machine can run never passes by skipping.
bool Insisted(std::string_view need);

}  // namespace zrk::test

/// Skips the running test for want of `need`, with the reason; where the run insists on
/// `need` (see Insisted), the test fails with the reason instead. Use it in the test body or
/// SetUp, like GTEST_SKIP; a skip that any machine may take (one that depends on the build's
/// kind, say) stays a plain GTEST_SKIP.
#define ZRK_SKIP_WITHOUT(need, why)                                     \
  do {                                                                  \
    if (::zrk::test::Insisted(need))                                    \
      GTEST_FAIL() << "this run needs " << (need) << ", but " << (why); \
    GTEST_SKIP() << (need) << ": " << (why);                            \
  } while (0)
