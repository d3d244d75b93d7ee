#pragma once

#include "console/console.h"
#include "platform/failure.h"
#include "report/run_report.h"

namespace vortling {

// Shows `failure` and waits for a key to end the run: after a short pause,
// keys typed ahead are discarded and one new key is awaited; at the end of
// input it ends at once. When the console itself cannot be written, the
// failure goes to the standard error instead, with what the run leaves in
// the folder (`left`). Returns the exit status, never success.
int reportFailure(Console& console, const Failure& failure, LeftInFolder left = {});

}  // namespace vortling
