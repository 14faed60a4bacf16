#pragma once

namespace zrk::cli {

/// While alive, Ctrl+C (SIGINT), SIGTERM and SIGHUP do not kill the process at once: they ask
/// the running job to stop, so that it can remove what it had begun. A second signal ends the
/// process straight away, after removing the temporary files still named.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  /// True once a signal has asked the job to stop.
  static bool Interrupted();
  /// The exit status that shells expect after the signal: 128 + its number (130 for Ctrl+C).
  static int ExitStatus();
};

}  // namespace zrk::cli
