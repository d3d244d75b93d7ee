#include "app/closing_key.h"

namespace vortling {
namespace {

// Long enough that a key pressed just as the run got here is not taken as
// the answer.
constexpr std::chrono::milliseconds kPauseBeforeKey{300};

}  // namespace

void awaitClosingKey(Console& console) {
  console.pause(kPauseBeforeKey);
  while (std::optional<Key> key = console.pollKey()) {
    if (key->endOfInput) {
      console.endLine();
      console.flush();
      return;
    }
  }
  waitForKey(console);
  console.endLine();
  // The last line end reaches an output that holds lines back, too.
  console.flush();
}

}  // namespace vortling
