/*
 * Turns three termination signals into a callback on an ordinary thread. The signal handler writes
 * the signal's number into a pipe, and the watching thread, blocked on the other end, reads it and
 * calls back. The pipe and the previous actions are process-wide because a signal handler receives
 * no object to find them through.
 */
#include "platform/win/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace termination_signals {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal handler's only way out: a byte per signal, 0 to stop.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(kSignals)];

void SetDefault() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

// Async-signal-safe: write and sigaction only.
void OnSignal(int signal) {
  // The interrupted code may be about to look at errno, which write can change.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)!::write(g_pipe[1], &byte, 1);
  SetDefault();
  errno = saved;
}

}  // namespace termination_signals

TTerminationSignals::TTerminationSignals(std::function<void(int signal)> on_signal) : FOnSignal(std::move(on_signal)) {
  using namespace termination_signals;
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  FThread = std::thread([this] { Watch(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed last: the pipe must exist before a handler can write to it.
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

TTerminationSignals::~TTerminationSignals() {
  using namespace termination_signals;
  if (g_pipe[1] < 0) return;
  // Restored before the pipe closes, so later signals no longer go to it.
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  // No signal has number 0, so this byte can only mean stop.
  const unsigned char stop = 0;
  (void)!::write(g_pipe[1], &stop, 1);
  if (FThread.joinable()) FThread.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TTerminationSignals::Watch() {
  using namespace termination_signals;
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || byte == 0) return;
    // exchange returns the old value, which is 0 only for the first signal.
    if (FReceived.exchange(byte) == 0 && FOnSignal) FOnSignal(byte);
  }
}

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Reached only if raise returns, for instance with the signal blocked; SIGTERM (15) then gives
  // status 143.
  std::_Exit(128 + signal);
}
