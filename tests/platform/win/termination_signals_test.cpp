// The requests to end from outside, sent to a real process (a forked child
// that takes them and reports what its handler heard).
#include "platform/win/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace termination_signals_test {

// The first signal reaches the handler, on its own thread, and the process
// lives on; a second one ends it as the signal's default action does.
TEST(TerminationSignals, TheFirstSignalCallsTheHandlerAndASecondEndsTheProcess) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      const pthread_t main_thread = ::pthread_self();
      TTerminationSignals signals([&](int received) {
        const unsigned char byte = static_cast<unsigned char>(received);
        const unsigned char other_thread = ::pthread_equal(main_thread, ::pthread_self()) ? 0 : 1;
        (void)!::write(report[1], &byte, 1);
        (void)!::write(report[1], &other_thread, 1);
      });
      const unsigned char ready = 0;
      (void)!::write(report[1], &ready, 1);
      for (;;) ::pause();
    }
    ::close(report[1]);
    unsigned char byte = 0xFF;
    ASSERT_EQ(::read(report[0], &byte, 1), 1);
    ASSERT_EQ(byte, 0);
    ASSERT_EQ(::kill(child, signal), 0);
    unsigned char heard = 0;
    unsigned char other_thread = 0;
    ASSERT_EQ(::read(report[0], &heard, 1), 1);
    ASSERT_EQ(::read(report[0], &other_thread, 1), 1);
    EXPECT_EQ(heard, signal);
    EXPECT_EQ(other_thread, 1);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);  // lives on
    ASSERT_EQ(::kill(child, signal), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    ::close(report[0]);
  }
}

// Without the object the signals act as before it; EndBySignal ends the
// process as the signal would have.
TEST(TerminationSignals, TheActionsComeBackAndEndBySignalEndsAsTheSignalWould) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
  {
    TTerminationSignals signals([](int) {});
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  const pid_t child = ::fork();
  if (child == 0) EndBySignal(SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace termination_signals_test
