#include "console/console.h"

namespace vortling {

void printLine(Console& console, std::string_view text) {
  console.writeText(text);
  console.endLine();
}

Key waitForKey(Console& console) {
  for (;;) {
    if (std::optional<Key> key = console.pollKey()) return *key;
    console.waitForInput();
  }
}

}  // namespace vortling
