#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/base/Result.h"

namespace zrk {

/// A quarter of the machine's physical memory: the default budget of a run's workers.
[[nodiscard]] uint64_t DefaultMemoryBudget();

/// Reads a memory size as a user gives it: a number of bytes, or a number with the suffix
/// K, M, G or T (powers of 1024, either case, an optional "B" or "iB" after it), e.g. "512M",
/// "1.5G". Fails, saying why, for anything else and for 0.
[[nodiscard]] Result<uint64_t> ParseMemorySize(std::string_view text);

/// The memory that the workers of one run may hold at once. A job claims what it will need
/// before it takes it; claims are granted in the order they were queued, each once it fits
/// beside what is held, and a claim larger than the whole budget once nothing else is held
/// (that job then runs alone). Thread-safe.
class MemoryBudget {
 public:
  /// A budget of `limit` bytes (at least 1).
  explicit MemoryBudget(uint64_t limit);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  /// Bytes claimed from a budget; given back when it goes.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept { *this = std::move(other); }
    Claim& operator=(Claim&& other) noexcept;
    ~Claim() { Release(); }
    /// True while the claim is queued or held.
    explicit operator bool() const { return budget_ != nullptr; }
    /// Waits until the claim is granted; false when the budget stopped first (the claim is
    /// then empty).
    bool Wait();
    /// Grows a granted claim to `bytes` when that fits now (or nothing else is held); never
    /// waits. False when it does not fit: the claim stays as it was.
    bool TryGrow(uint64_t bytes);
    /// Shrinks a granted claim to `bytes` (no more than it holds).
    void Shrink(uint64_t bytes);
    /// Gives the bytes back (or leaves the queue) now.
    void Release();
    /// Bytes claimed.
    uint64_t Bytes() const { return bytes_; }

   private:
    friend class MemoryBudget;
    MemoryBudget* budget_ = nullptr;
    uint64_t ticket_ = 0;
    uint64_t bytes_ = 0;
    bool granted_ = false;
  };

  /// Queues a claim of `bytes` behind every claim queued before it, without waiting.
  [[nodiscard]] Claim Queue(uint64_t bytes);
  /// Queue(bytes) and Wait(): an empty claim when the budget stopped first.
  [[nodiscard]] Claim Take(uint64_t bytes);
  /// Wakes every waiting claim with a refusal, and refuses every later one: the run stops.
  void Stop();

  /// The budget in bytes.
  uint64_t Limit() const { return limit_; }
  /// The most that was ever held at once.
  uint64_t Peak() const;

 private:
  bool Fits(uint64_t bytes) const { return held_ == 0 || held_ + bytes <= limit_; }
  void Advance();  // skips the tickets of claims that left the queue

  const uint64_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  uint64_t peak_ = 0;
  uint64_t nextTicket_ = 0;     // the ticket the next queued claim gets
  uint64_t serving_ = 0;        // the ticket that is granted next
  std::vector<uint64_t> left_;  // tickets of claims that left the queue before their turn
  bool stopped_ = false;
};

}  // namespace zrk
