#include "app/failure_report.h"

#include "app/closing_key.h"
#include "console/shown_name.h"
#include "platform/exit_status.h"

namespace vortling {

int reportFailure(Console& console, const Failure& failure) {
  try {
    console.endLine();
    // Where it happened may name a file: shown as the console shows names.
    printLine(console, shownName(failure.message() + " " + failure.where()));
    console.endLine();
    console.writeText("Hit any key to return to system");
    awaitClosingKey(console);
  } catch (const Failure&) {
    // The console failed too; the exit status still tells of the failure.
  }
  return kExitFailure;
}

}  // namespace vortling
