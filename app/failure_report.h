#pragma once

#include "console/console.h"
#include "platform/failure.h"

namespace vortling {

// Shows `failure` and waits for a key to end the run: after a short pause,
// keys typed ahead are discarded and one new key is awaited; at the end of
// input it ends at once. Returns the exit status, never success, even when
// the console itself cannot be written.
int reportFailure(Console& console, const Failure& failure);

}  // namespace vortling
