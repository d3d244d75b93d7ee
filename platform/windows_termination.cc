// Termination on Windows: the console's control events. A handler runs in a
// thread of its own; it ends the process at once unless the work of a
// DeferredTermination is under way, which then ends it when done.

#include "platform/windows_termination.h"

#include "platform/termination.h"

namespace vortling {
namespace {

void (*g_restore)() = nullptr;
SRWLOCK g_lock = SRWLOCK_INIT;
int g_deferring = 0;  // DeferredTermination instances alive; guarded by g_lock
int g_pending = 0;    // the status of a request held back, 0 for none; guarded by g_lock

[[noreturn]] void endProcess(int status) {
  if (g_restore != nullptr) g_restore();
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace

int exitStatusFor(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
      return 128 + 1;  // SIGHUP
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return 128 + 15;  // SIGTERM
    default:
      return 128 + 2;  // SIGINT: Ctrl+C, Ctrl+Break
  }
}

BOOL WINAPI onControlEvent(DWORD event) {
  ::AcquireSRWLockExclusive(&g_lock);
  // Ending with the lock held: no deferred work can start meanwhile.
  if (g_deferring == 0) endProcess(exitStatusFor(event));
  if (g_pending == 0) g_pending = exitStatusFor(event);
  ::ReleaseSRWLockExclusive(&g_lock);
  // The deferred work ends the process when it is done. Returning would let
  // the system end it now after a close event, so this thread waits.
  ::Sleep(INFINITE);
  return TRUE;
}

void installTerminationHandlers(void (*restore)()) {
  g_restore = restore;
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

DeferredTermination::DeferredTermination() {
  ::AcquireSRWLockExclusive(&g_lock);
  ++g_deferring;
  ::ReleaseSRWLockExclusive(&g_lock);
}

bool terminationPending() {
  ::AcquireSRWLockExclusive(&g_lock);
  bool pending = g_pending != 0;
  ::ReleaseSRWLockExclusive(&g_lock);
  return pending;
}

DeferredTermination::~DeferredTermination() {
  ::AcquireSRWLockExclusive(&g_lock);
  if (--g_deferring == 0 && g_pending != 0) {
    const int status = g_pending;
    void (*wait)() = waitBeforeHeldBackInterrupt();
    if (wait != nullptr && status == exitStatusFor(CTRL_C_EVENT)) {
      // Nothing is held back during the wait: another event ends the
      // program at once, through the handler.
      g_pending = 0;
      ::ReleaseSRWLockExclusive(&g_lock);
      wait();
      ::AcquireSRWLockExclusive(&g_lock);
    }
    endProcess(status);
  }
  ::ReleaseSRWLockExclusive(&g_lock);
}

bool terminationHeldBackHere() {
  ::AcquireSRWLockExclusive(&g_lock);
  bool deferring = g_deferring > 0;
  ::ReleaseSRWLockExclusive(&g_lock);
  return deferring;
}

}  // namespace vortling
