#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "core/system/MemoryBudget.h"

namespace zrk {
namespace {

TEST(MemoryBudget, ReadsSizesAsUsersWriteThem) {
  struct Case {
    const char* text;
    uint64_t bytes;  // 0: refused
  };
  const std::string hugeNumber(400, '9');  // past what a double holds
  const Case cases[] = {
      {"4096", 4096},
      {"512M", 512ull << 20},
      {"512m", 512ull << 20},
      {"1.5G", 3ull << 29},
      {"2GiB", 2ull << 30},
      {"64KB", 64ull << 10},
      {"1T", 1ull << 40},
      {"100B", 100},
      {"0", 0},
      {"", 0},
      {"G", 0},
      {"12X", 0},
      {"-5M", 0},
      {"1.2.3M", 0},
      {"0.0000001K", 0},
      {".", 0},
      {".M", 0},
      {hugeNumber.c_str(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = ParseMemorySize(c.text);
    if (c.bytes == 0) {
      EXPECT_FALSE(r.ok());
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.bytes);
    }
  }
  EXPECT_GT(DefaultMemoryBudget(), 0u);
}

// Many workers taking claims of every size at once: what they hold together never passes the
// budget, unless one claim alone is larger and is all that is held.
TEST(MemoryBudget, WorkersTogetherNeverHoldMoreThanTheBudget) {
  constexpr uint64_t LIMIT = 1000;
  MemoryBudget budget(LIMIT);
  std::atomic<uint64_t> held{0};
  std::atomic<int> holders{0};
  std::atomic<bool> broken{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 rng(w);
      for (int k = 0; k < 300; ++k) {
        const uint64_t want = rng() % 10 == 0 ? LIMIT + 200 : 1 + rng() % 400;
        auto claim = budget.Take(want);
        ASSERT_TRUE(claim);
        const uint64_t now = held.fetch_add(want) + want;
        const int together = holders.fetch_add(1) + 1;
        if (now > LIMIT && together > 1) broken = true;
        if (rng() % 3 == 0) {
          // A job that turns out to need more grows only where it fits, and gives back early.
          const uint64_t more = want + rng() % 300;
          if (claim.TryGrow(more)) {
            held.fetch_add(more - want);
            if (held.load() > LIMIT && holders.load() > 1) broken = true;
            held.fetch_sub(more - want);
          }
          EXPECT_GE(claim.Bytes(), want);
        }
        holders.fetch_sub(1);
        held.fetch_sub(want);
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_FALSE(broken);
  EXPECT_GT(budget.Peak(), LIMIT) << "the claims larger than the budget ran, alone";
}

TEST(MemoryBudget, ClaimsAreGrantedInTheOrderQueuedAndAStopWakesTheWaiting) {
  MemoryBudget budget(100);
  auto first = budget.Take(80);
  ASSERT_TRUE(first);
  // Queued in this order: the large one first, so the small one, which would fit now, waits
  // behind it; a claim that leaves the queue does not hold up the ones behind it.
  auto large = budget.Queue(50);
  auto gone = budget.Queue(10);
  auto small = budget.Queue(10);
  std::atomic<int> granted{0};
  std::thread waitSmall([&] {
    if (small.Wait()) granted.fetch_or(1);
  });
  std::thread waitLarge([&] {
    if (large.Wait()) granted.fetch_or(2);
  });
  gone.Release();
  EXPECT_EQ(granted.load() & 1, 0) << "small waits behind large";
  first.Shrink(40);  // 40 + 50 fit: large goes, then small
  waitLarge.join();
  waitSmall.join();
  EXPECT_EQ(granted.load(), 3);
  EXPECT_FALSE(first.TryGrow(95)) << "40 + 50 + 10 held, 55 more do not fit";
  EXPECT_EQ(first.Bytes(), 40u);

  auto blocked = budget.Queue(90);
  std::thread stopped([&] { EXPECT_FALSE(blocked.Wait()); });
  budget.Stop();
  stopped.join();
  EXPECT_FALSE(blocked);
  EXPECT_FALSE(budget.Take(1)) << "a stopped budget grants nothing more";
}

}  // namespace
}  // namespace zrk
