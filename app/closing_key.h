#pragma once

#include "console/console.h"

namespace vortling {

// Waits for the key that lets the run end, so that the last lines can be
// read first: after a short pause, keys typed ahead are discarded and one
// new key is awaited; at the end of input it returns at once. Ends the
// line either way, and a termination request that ends the program while
// the key is awaited ends it too (Console::setPromptWaiting).
void awaitClosingKey(Console& console);

// While an instance lives, a Ctrl+C or Ctrl+Break held back while an image
// is converted ends the program only once the closing prompt
// (writeClosingPrompt) has had its key, as at the end of a run, so that a
// window that closes with the program still shows the report
// (setWaitBeforeHeldBackInterrupt). One at a time.
class ClosingKeyOnInterrupt {
 public:
  explicit ClosingKeyOnInterrupt(Console& console);
  ~ClosingKeyOnInterrupt();
  ClosingKeyOnInterrupt(const ClosingKeyOnInterrupt&) = delete;
  ClosingKeyOnInterrupt& operator=(const ClosingKeyOnInterrupt&) = delete;
};

}  // namespace vortling
