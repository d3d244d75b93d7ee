#include "app/closing_key.h"

#include "platform/termination.h"
#include "report/run_report.h"

namespace vortling {
namespace {

Console* g_interruptedConsole = nullptr;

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

// The wait before a held-back interrupt ends the program: the report row of
// the image just finished is ended, and the prompt answered.
void closeAfterInterrupt() {
  try {
    g_interruptedConsole->endLine();
    writeClosingPrompt(*g_interruptedConsole);
    awaitClosingKey(*g_interruptedConsole);
  } catch (...) {
    // The window is gone: nothing to wait for.
  }
}

}  // namespace

ClosingKeyOnInterrupt::ClosingKeyOnInterrupt(Console& console) {
  g_interruptedConsole = &console;
  setWaitBeforeHeldBackInterrupt(&closeAfterInterrupt);
}

ClosingKeyOnInterrupt::~ClosingKeyOnInterrupt() {
  setWaitBeforeHeldBackInterrupt(nullptr);
  g_interruptedConsole = nullptr;
}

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
