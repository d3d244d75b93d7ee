// Termination requests on DOS: Ctrl+C and Ctrl+Break once the console
// takes them as the interrupt key (dos::watchInterruptKey), found after any
// call of DOS or the BIOS, and Ctrl+C read as a key then. The exit status
// is SIGINT's, as on the other platforms.

#include "platform/dos/dos_call.h"
#include "platform/termination.h"

namespace vortling {
namespace {

constexpr int kInterruptedStatus = 130;

void (*g_restore)() = nullptr;
int g_heldBack = 0;
bool g_pending = false;

[[noreturn]] void end() {
  if (g_restore != nullptr) g_restore();
  dos::exit(kInterruptedStatus);
}

void onBreak() {
  if (g_heldBack > 0) {
    g_pending = true;
    return;
  }
  end();
}

}  // namespace

void installTerminationHandlers(void (*restore)()) {
  g_restore = restore;
  dos::onBreak(&onBreak);
}

DeferredTermination::DeferredTermination() { ++g_heldBack; }

DeferredTermination::~DeferredTermination() {
  if (--g_heldBack == 0 && g_pending) end();
}

bool terminationPending() { return g_pending; }

bool terminationHeldBackHere() { return g_heldBack > 0; }

}  // namespace vortling
