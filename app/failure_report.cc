#include "app/failure_report.h"

#include "app/closing_key.h"
#include "platform/exit_status.h"

namespace vortling {

int reportFailure(Console& console, const Failure& failure, LeftInFolder left) {
  try {
    writeFailure(console, failure);
    awaitClosingKey(console);
  } catch (const Failure&) {
    // The screen cannot be written (a closed pipe, a full disk under a
    // redirection): the report goes where the user can still find it.
    try {
      writeFailureToErrors(console, failure, left);
    } catch (const Failure&) {
      // That failed too; the exit status still tells of the failure.
    }
  }
  return kExitFailure;
}

}  // namespace vortling
