/*
 * Raises real signals in the test process to check that terminationPending sees a blocked
 * termination signal and ignores others. Each signal must be taken while it is still blocked,
 * since unblocking it would deliver it and end the process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include "platform/termination.h"

namespace vortling {
namespace {

// Takes `signal`, pending and blocked, so that it never takes effect.
int take(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // A zero timeout makes this a poll: it returns the pending signal at once, or -1 if there is
  // none.
  struct timespec none {};
  return sigtimedwait(&set, nullptr, &none);
}

TEST(TerminationTest, PendingWhileATerminationSignalIsHeldBack) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    DeferredTermination hold;
    EXPECT_FALSE(terminationPending()) << signal;
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(terminationPending()) << signal;
    ASSERT_EQ(take(signal), signal);
    EXPECT_FALSE(terminationPending()) << signal;
  }
}

TEST(TerminationTest, OtherPendingSignalsDoNotCount) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  ASSERT_EQ(raise(SIGUSR1), 0);
  EXPECT_FALSE(terminationPending());
  EXPECT_EQ(take(SIGUSR1), SIGUSR1);
  sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
}

}  // namespace
}  // namespace vortling
