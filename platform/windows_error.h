#pragma once

#include <string_view>

#include "platform/failure.h"

namespace vortling {

// The kind of failure a Windows error code (GetLastError) tells of, the same
// as for the errno value POSIX reports for the same failure.
FailureKind failureKindOfWindowsError(unsigned long error);

// The failure of a Windows call that failed with `error` while doing
// `operation` on `file`, as errnoFailure says it.
Failure windowsFailure(unsigned long error, Operation operation, std::string_view file = {});

// The same for the error of the calling thread's last failed call.
Failure lastErrorFailure(Operation operation, std::string_view file = {});

}  // namespace vortling
