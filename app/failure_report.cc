#include "app/failure_report.h"

#include "app/run.h"
#include "console/shown_name.h"

namespace vortling {
namespace {

// Long enough that a key pressed just as the failure happened is not taken
// as the answer to the report.
constexpr std::chrono::milliseconds kPauseBeforeKey{300};

}  // namespace

int reportFailure(Console& console, const Failure& failure) {
  try {
    console.endLine();
    // Where it happened may name a file: shown as the console shows names.
    printLine(console, shownName(failure.message() + " " + failure.where()));
    console.endLine();
    console.writeText("Hit any key to return to system");
    console.pause(kPauseBeforeKey);
    bool inputEnded = false;
    while (std::optional<Key> key = console.pollKey()) {
      if (key->endOfInput) {
        inputEnded = true;
        break;
      }
    }
    if (!inputEnded) waitForKey(console);
    console.endLine();
    console.flush();
  } catch (const Failure&) {
    // The console failed too; the exit status still tells of the failure.
  }
  return kExitFailure;
}

}  // namespace vortling
