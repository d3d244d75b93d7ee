#include "app/failure_report.h"

#include "app/closing_key.h"
#include "platform/exit_status.h"
#include "report/run_report.h"

namespace vortling {

int reportFailure(Console& console, const Failure& failure) {
  try {
    writeFailure(console, failure);
    awaitClosingKey(console);
  } catch (const Failure&) {
    // The console failed too; the exit status still tells of the failure.
  }
  return kExitFailure;
}

}  // namespace vortling
