/*
 * Holds one process-wide callback pointer in an atomic, so threads can set and read it without a
 * data race.
 */
#include <atomic>

#include "platform/termination.h"

namespace vortling {
namespace {

std::atomic<void (*)()> g_wait{nullptr};

}  // namespace

void setWaitBeforeHeldBackInterrupt(void (*wait)()) { g_wait = wait; }

void (*waitBeforeHeldBackInterrupt())() { return g_wait; }

}  // namespace vortling
