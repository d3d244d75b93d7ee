#pragma once

#include "console/console.h"

namespace vortling {

// Waits for the key that lets the run end, so that the last lines can be
// read first: after a short pause, keys typed ahead are discarded and one
// new key is awaited; at the end of input it returns at once. Ends the
// line either way, and a termination request that ends the program while
// the key is awaited ends it too (Console::setPromptWaiting).
void awaitClosingKey(Console& console);

}  // namespace vortling
