/*
 * Sizes a budget of bytes from the machine or from text, and shares it among threads by ticket.
 * Queue hands out tickets in order, and Wait sleeps until its ticket is the one served and its
 * bytes fit, so a large claim at the front holds back smaller ones behind it. A grant passes the
 * turn on at once, while the bytes stay counted until Shrink or Release. The counters are shared
 * under one mutex, and a claim points back to its budget, which must outlive it.
 */
#include "core/system/MemoryBudget.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/system/Platform.h"

namespace zrk {

uint64_t DefaultMemoryBudget() {
  const uint64_t physical = PhysicalMemoryBytes();
  if (physical == 0) return uint64_t(1) << 30;
  return physical / 4;
}

Result<uint64_t> ParseMemorySize(std::string_view text) {
  const std::string given(text);
  const auto refuse = [&] {
    return Error{"\"" + given + "\" is no memory size; give bytes or a number with K, M, G or T"};
  };
  size_t digits = 0;
  while (digits < text.size() && (std::isdigit(uint8_t(text[digits])) || text[digits] == '.'))
    ++digits;
  if (digits == 0 || std::count(text.begin(), text.begin() + digits, '.') > 1) return refuse();
  // strtod, not stod: a lone "." or a number too long for a double must be refused, not thrown.
  const std::string numeral(text.substr(0, digits));
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(numeral.c_str(), &end);
  // A lone "." gets past the count above, but strtod consumes none of it, so it is refused here.
  if (end != numeral.c_str() + numeral.size()) return refuse();
  if (errno == ERANGE) return Error{"\"" + given + "\" is no usable memory size"};
  std::string unit(text.substr(digits));
  for (char& c : unit) c = char(std::toupper(uint8_t(c)));
  if (unit.ends_with("IB"))
    unit.resize(unit.size() - 2);
  else if (unit.size() > 1 && unit.ends_with("B"))
    unit.pop_back();
  int shift = 0;
  if (unit == "K")
    shift = 10;
  else if (unit == "M")
    shift = 20;
  else if (unit == "G")
    shift = 30;
  else if (unit == "T")
    shift = 40;
  else if (!unit.empty() && unit != "B")
    return refuse();
  // "1.5G" gives 1.5 * 2^30 = 1610612736; "0.5" floors to 0 and is refused below.
  const double bytes = std::floor(std::ldexp(number, shift));
  if (!(bytes >= 1) || bytes > 0x1p62) return Error{"\"" + given + "\" is no usable memory size"};
  return uint64_t(bytes);
}

MemoryBudget::MemoryBudget(uint64_t limit) : limit_(std::max<uint64_t>(limit, 1)) {}

MemoryBudget::Claim& MemoryBudget::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    ticket_ = other.ticket_;
    bytes_ = std::exchange(other.bytes_, 0);
    granted_ = std::exchange(other.granted_, false);
  }
  return *this;
}

bool MemoryBudget::Claim::Wait() {
  if (!budget_) return false;
  if (granted_) return true;
  MemoryBudget& b = *budget_;
  std::unique_lock hold(b.mutex_);
  b.changed_.wait(hold, [&] { return b.stopped_ || (b.serving_ == ticket_ && b.Fits(bytes_)); });
  if (b.stopped_) {
    // Release locks the same mutex, which is not recursive, so it must be let go first.
    hold.unlock();
    Release();
    return false;
  }
  b.held_ += bytes_;
  b.peak_ = std::max(b.peak_, b.held_);
  granted_ = true;
  // The turn moves on at the grant, not at the release, so several claims can be held side by
  // side.
  ++b.serving_;
  b.Advance();
  b.changed_.notify_all();
  return true;
}

bool MemoryBudget::Claim::TryGrow(uint64_t bytes) {
  if (!budget_ || !granted_) return false;
  if (bytes <= bytes_) return true;
  MemoryBudget& b = *budget_;
  std::lock_guard hold(b.mutex_);
  const uint64_t others = b.held_ - bytes_;
  // With a limit of 100, 70 held and 30 of them ours, growing to 60 gives 40 + 60 = 100 and fits.
  // Queued claims are not considered.
  if (others != 0 && others + bytes > b.limit_) return false;
  b.held_ = others + bytes;
  b.peak_ = std::max(b.peak_, b.held_);
  bytes_ = bytes;
  return true;
}

void MemoryBudget::Claim::Shrink(uint64_t bytes) {
  if (!budget_ || !granted_ || bytes >= bytes_) return;
  MemoryBudget& b = *budget_;
  {
    std::lock_guard hold(b.mutex_);
    b.held_ -= bytes_ - bytes;
    bytes_ = bytes;
  }
  b.changed_.notify_all();
}

void MemoryBudget::Claim::Release() {
  if (!budget_) return;
  MemoryBudget& b = *budget_;
  {
    std::lock_guard hold(b.mutex_);
    if (granted_) {
      b.held_ -= bytes_;
    } else if (b.serving_ == ticket_) {
      ++b.serving_;
      b.Advance();
    } else {
      // Tickets ahead are still waiting, so the number is only noted. If 4 leaves while 3 is
      // served, granting 3 makes Advance skip to 5.
      b.left_.push_back(ticket_);
    }
  }
  b.changed_.notify_all();
  budget_ = nullptr;
  bytes_ = 0;
  granted_ = false;
}

// The caller holds the mutex. Tickets are noted in the order they left, not by number, so each
// step searches afresh.
void MemoryBudget::Advance() {
  for (auto it = std::find(left_.begin(), left_.end(), serving_); it != left_.end();
       it = std::find(left_.begin(), left_.end(), serving_)) {
    left_.erase(it);
    ++serving_;
  }
}

MemoryBudget::Claim MemoryBudget::Queue(uint64_t bytes) {
  Claim claim;
  std::lock_guard hold(mutex_);
  claim.budget_ = this;
  claim.ticket_ = nextTicket_++;
  claim.bytes_ = bytes;
  return claim;
}

MemoryBudget::Claim MemoryBudget::Take(uint64_t bytes) {
  Claim claim = Queue(bytes);
  claim.Wait();
  return claim;
}

void MemoryBudget::Stop() {
  {
    std::lock_guard hold(mutex_);
    // Set under the mutex, so a waiter between its test and its sleep cannot miss the wake-up.
    // Claims already granted keep their bytes.
    stopped_ = true;
  }
  changed_.notify_all();
}

uint64_t MemoryBudget::Peak() const {
  std::lock_guard hold(mutex_);
  return peak_;
}

}  // namespace zrk
