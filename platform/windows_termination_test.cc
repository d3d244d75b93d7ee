/*
 * Checks how console control events end the program: which exit status each gives, and what is
 * written to standard error before the end. The handler is called directly with each event instead
 * of being triggered by the console. Cases that end the process run as death tests, whose child
 * process has its own handler state, and the order of the lines it writes shows the order of the
 * steps. Where work defers the end, the handler runs in a second thread while the first one holds
 * the DeferredTermination.
 */
#include "platform/windows_termination.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/termination.h"

namespace vortling {
namespace {

struct EventCase {
  DWORD event;
  const char* name;
  int status;
};
// The statuses are written out, not taken from exitStatusFor, so the table checks that function
// independently: 128 + 2 = 130, 128 + 1 = 129, 128 + 15 = 143.
const EventCase kEvents[] = {
    {CTRL_C_EVENT, "Ctrl+C", 130},
    {CTRL_BREAK_EVENT, "Ctrl+Break", 130},
    {CTRL_CLOSE_EVENT, "closing the console", 129},
    {CTRL_LOGOFF_EVENT, "logging off", 143},
    {CTRL_SHUTDOWN_EVENT, "shutting down", 143},
};

TEST(ControlEventTest, EachEventHasTheStatusOfTheSignalThatMeansTheSame) {
  for (const EventCase& c : kEvents) EXPECT_EQ(exitStatusFor(c.event), c.status) << c.name;
}

// Writes to standard error because a death test matches its pattern against that stream of the
// child.
void sayRestored() { std::fputs("terminal restored\n", stderr); }

// The handler ends the process, so each case runs in a process of its own.
TEST(ControlEventDeathTest, AnEventEndsTheProgramAtOnceWithItsStatusAndTheTerminalRestored) {
  for (const EventCase& c : kEvents) {
    EXPECT_EXIT(
        {
          installTerminationHandlers(&sayRestored);
          onControlEvent(c.event);
        },
        testing::ExitedWithCode(c.status), "^terminal restored\n$")
        << c.name;
  }
}

// The inner object's end lowers the count from 2 to 1, so the program must live on to write "still
// held back"; only the end of the outer one brings it to 0 and ends the process. The handler's
// thread is detached because a held-back handler sleeps for ever and a join would never return.
// Polling terminationPending makes sure the event is recorded before the work ends.
TEST(ControlEventDeathTest, AnEventWhileWorkHoldsItBackEndsTheProgramOnceTheWorkIsDone) {
  for (const EventCase& c : kEvents) {
    EXPECT_EXIT(
        {
          installTerminationHandlers(&sayRestored);
          DeferredTermination work;
          {
            DeferredTermination part;  // work within the work
            EXPECT_FALSE(terminationPending());
            // As the system calls the handler: in a thread of its own.
            std::thread([&] { onControlEvent(c.event); }).detach();
            while (!terminationPending()) ::Sleep(1);
            std::fputs("held back\n", stderr);
          }
          std::fputs("still held back\n", stderr);
        },
        testing::ExitedWithCode(c.status), "^held back\nstill held back\nterminal restored\n$")
        << c.name;
  }
}

// The wait a program's own window makes before a held-back interrupt ends
// it, and one interrupted by a second Ctrl+C, as the system hands it.
void waitForKey() {
  std::fputs("waiting\n", stderr);
  std::fputs("key\n", stderr);
}
// Runs after the destructor has cleared the pending status and released the lock, with no deferral
// left. The second event therefore ends the process inside the handler, the join does not return,
// and "key" is never written.
void waitInterrupted() {
  std::fputs("waiting\n", stderr);
  std::thread([] { onControlEvent(CTRL_C_EVENT); }).join();
  std::fputs("key\n", stderr);
}

TEST(ControlEventDeathTest, OnlyAnInterruptHeldBackWaitsBeforeItEndsTheProgram) {
  for (const EventCase& c : kEvents) {
    // Ctrl+Break waits too, because the destructor compares statuses, not events, and both
    // interrupts give 130.
    const bool waits = c.event == CTRL_C_EVENT || c.event == CTRL_BREAK_EVENT;
    EXPECT_EXIT(
        {
          installTerminationHandlers(&sayRestored);
          setWaitBeforeHeldBackInterrupt(&waitForKey);
          {
            DeferredTermination work;
            std::thread([&] { onControlEvent(c.event); }).detach();
            while (!terminationPending()) ::Sleep(1);
            std::fputs("held back\n", stderr);
          }
        },
        testing::ExitedWithCode(c.status),
        waits ? "^held back\nwaiting\nkey\nterminal restored\n$"
              : "^held back\nterminal restored\n$")
        << c.name;
  }
}

// The expected text has no "key": the process ended during the wait, not after it.
TEST(ControlEventDeathTest, AnEventDuringTheWaitEndsTheProgramAtOnce) {
  EXPECT_EXIT(
      {
        installTerminationHandlers(&sayRestored);
        setWaitBeforeHeldBackInterrupt(&waitInterrupted);
        {
          DeferredTermination work;
          std::thread([&] { onControlEvent(CTRL_C_EVENT); }).detach();
          while (!terminationPending()) ::Sleep(1);
        }
      },
      testing::ExitedWithCode(130), "^waiting\nterminal restored\n$");
}

}  // namespace
}  // namespace vortling
