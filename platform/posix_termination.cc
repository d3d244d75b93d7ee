/*
 * Runs a caller's callback when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the program, and lets a
 * thread hold these signals back meanwhile. While a DeferredTermination lives, a signal stays
 * pending, and terminationPending() reports it so that long work can stop early.
 */
#include <signal.h>
#include <unistd.h>

#include "platform/termination.h"

namespace vortling {
namespace {

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void (*g_restore)() = nullptr;

// The status is 128 plus the signal's number, as shells report it: SIGINT, 2, gives 130. _exit
// skips the atexit handlers, which may not run inside a signal handler.
extern "C" void onTerminatingSignal(int signal) {
  if (g_restore != nullptr) g_restore();
  ::_exit(128 + signal);
}

sigset_t terminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminating) sigaddset(&set, signal);
  return set;
}

}  // namespace

void installTerminationHandlers(void (*restore)()) {
  // Stored before the handlers are installed, so the first signal already finds it.
  g_restore = restore;
  struct sigaction action {};
  action.sa_handler = onTerminatingSignal;
  action.sa_mask = terminatingSet();  // one handler at a time
  for (int signal : kTerminating) sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

DeferredTermination::DeferredTermination() {
  sigset_t set = terminatingSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

DeferredTermination::~DeferredTermination() {
  sigset_t set = terminatingSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool terminationPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal : kTerminating) {
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

bool terminationHeldBackHere() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int signal : kTerminating) {
    if (sigismember(&mask, signal) != 1) return false;
  }
  return true;
}

}  // namespace vortling
