#include "app/closing_key.h"

namespace vortling {
namespace {

// Long enough that a key pressed just as the run got here is not taken as
// the answer.
constexpr std::chrono::milliseconds kPauseBeforeKey{300};

// While it lives the console's prompt waits for its key, so that a
// termination request meanwhile ends the prompt's line first.
class PromptWaiting {
 public:
  explicit PromptWaiting(Console& console) : console_(console) { console_.setPromptWaiting(true); }
  ~PromptWaiting() { console_.setPromptWaiting(false); }
  PromptWaiting(const PromptWaiting&) = delete;
  PromptWaiting& operator=(const PromptWaiting&) = delete;

 private:
  Console& console_;
};

// Waits as awaitClosingKey does, its line left open.
void awaitKey(Console& console) {
  console.pause(kPauseBeforeKey);
  while (std::optional<Key> key = console.pollKey()) {
    if (key->endOfInput) return;
  }
  waitForKey(console);
}

}  // namespace

void awaitClosingKey(Console& console) {
  {
    // Said before the prompt is flushed: once it shows, a request to end
    // the program finds it waiting.
    PromptWaiting waiting(console);
    awaitKey(console);
  }
  console.endLine();
  // The last line end reaches an output that holds lines back, too.
  console.flush();
}

}  // namespace vortling
