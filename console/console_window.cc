#include "console/console_window.h"

namespace vortling {

bool closesWithProgram(const ConsoleWindowFacts& facts) {
  if (!facts.consoleInput || !facts.consoleOutput) return false;
  if (facts.processes != 1 || !facts.window) return false;
  // Windows Terminal, as the default terminal, gives a console started from
  // Explorer a window of its own that may report itself hidden; only Wine's
  // hidden window is a Unix terminal's.
  return !facts.wine || facts.windowVisible;
}

}  // namespace vortling
