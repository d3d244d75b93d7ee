#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"

namespace vortling {

// One keyboard event as the Windows console reports it.
struct ConsoleKeyEvent {
  bool keyDown = true;
  std::uint16_t repeatCount = 1;
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  char16_t character = 0;  // a UTF-16 code unit; 0 for a key without a character
};

// Turns the Windows console's keyboard events into keys as Key describes
// them, as DOS reported them: Enter as CR, and Ctrl+Enter and Ctrl+J as LF,
// which is not Enter; Esc as ESC (the console may give it no character), a
// key with a character as that character in UTF-8, and a key without one
// as 0 and its PC scan code, F11 and F12 with the codes DOS gave them.
// Releases and modifier keys alone (Shift, Ctrl, Alt, the lock and Windows
// keys) give no key, except the release of Alt that ends a character typed
// as Alt and digits.
class ConsoleKeyMapper {
 public:
  // The keys `event` gives, in order: one for each repeat.
  std::vector<Key> map(const ConsoleKeyEvent& event);

 private:
  char16_t highSurrogate_ = 0;  // the first half of a character outside the BMP
};

}  // namespace vortling
