/*
 * Adds line printing and a blocking key read on top of Console's virtual operations; a wake-up
 * without a key just polls again.
 */
#include "console/console.h"

namespace vortling {

void printLine(Console& console, const ScreenText& text) {
  console.write(text);
  console.endLine();
}

void printLine(Console& console, ProgramText text) {
  console.write(text);
  console.endLine();
}

Key waitForKey(Console& console) {
  for (;;) {
    if (std::optional<Key> key = console.pollKey()) return *key;
    console.waitForInput();
  }
}

}  // namespace vortling
