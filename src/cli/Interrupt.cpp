#include "cli/Interrupt.h"

#include <unistd.h>

#include <csignal>

#include "core/system/FileIo.h"

namespace zrk::cli {
namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t g_signal = 0;
struct sigaction g_previous[3];

void OnSignal(int signal) {
  if (g_signal != 0) {
    RemoveTemporaryFilesNow();
    ::_exit(128 + signal);
  }
  g_signal = signal;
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

bool InterruptGuard::Interrupted() { return g_signal != 0; }

int InterruptGuard::ExitStatus() { return 128 + int(g_signal); }

}  // namespace zrk::cli
