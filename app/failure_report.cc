#include "app/failure_report.h"

#include "app/run.h"

namespace vortling {
namespace {

// Long enough that a key pressed just as the failure happened is not taken
// as the answer to the report.
constexpr std::chrono::milliseconds kPauseBeforeKey{300};

}  // namespace

int reportFailure(Console& console, const Failure& failure) {
  try {
    console.endLine();
    printLine(console, failure.message() + " " + failure.where());
    console.endLine();
    console.writeText("Hit any key to return to system");
    console.pause(kPauseBeforeKey);
    while (std::optional<Key> key = console.pollKey()) {
      if (key->endOfInput) {
        console.endLine();
        return kExitFailure;
      }
    }
    waitForKey(console);
    console.endLine();
  } catch (const Failure&) {
    // The console failed too; the exit status still tells of the failure.
  }
  return kExitFailure;
}

}  // namespace vortling
