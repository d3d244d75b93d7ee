#pragma once

#include <string_view>

#include "platform/failure.h"

namespace vortling {

// The message text for a Windows error code (GetLastError); every code maps
// to one text of the set the failure report knows, the same as the errno
// value POSIX reports for the same failure.
std::string_view messageForWindowsError(unsigned long error);

// The failure of a Windows call that failed with `error` while doing
// `operation` on `file`, as errnoFailure says it.
Failure windowsFailure(unsigned long error, std::string_view operation, std::string_view file = {});

// The same for the error of the calling thread's last failed call.
Failure lastErrorFailure(std::string_view operation, std::string_view file = {});

}  // namespace vortling
