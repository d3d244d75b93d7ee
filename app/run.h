#pragma once

#include "console/console.h"
#include "platform/exit_status.h"
#include "platform/file_system.h"

namespace vortling {

// The whole run, once: the start screen and key, then the log, the listing
// of the current directory and the examination of every file it names.
// Returns the exit status: kExitSuccess when the run completes or the user
// quits, kExitFailure after the failure report.
int run(Console& console, FileSystem& files);

}  // namespace vortling
