#include "cli/Interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "core/system/FileIo.h"

namespace zrk::cli {
namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// Set by the handler and read by the workers of diff, sync and unpack: an atomic that needs no
// lock is safe in a signal handler and orders the workers' reads.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction g_previous[3];

void OnSignal(int signal) {
  if (g_signal != 0) {
    RemoveTemporaryFilesNow();
    ::_exit(128 + signal);
  }
  g_signal.store(signal);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(SIGNALS[i], &action, &g_previous[i]);
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < 3; ++i) ::sigaction(SIGNALS[i], &g_previous[i], nullptr);
}

bool InterruptGuard::Interrupted() { return g_signal.load() != 0; }

int InterruptGuard::ExitStatus() { return 128 + g_signal.load(); }

}  // namespace zrk::cli
