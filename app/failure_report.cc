#include "app/failure_report.h"

#include "app/closing_key.h"
#include "app/run.h"
#include "console/shown_name.h"

namespace vortling {

int reportFailure(Console& console, const Failure& failure) {
  try {
    console.endLine();
    // Where it happened may name a file: shown as the console shows names.
    printLine(console, ShownName(failure.message() + " " + failure.where()));
    console.endLine();
    console.write("Hit any key to return to system");
    awaitClosingKey(console);
  } catch (const Failure&) {
    // The console failed too; the exit status still tells of the failure.
  }
  return kExitFailure;
}

}  // namespace vortling
