#pragma once

#include <cstdint>
#include <string_view>

#include "platform/failure.h"

namespace vortling {

// The kind of failure a DOS error code (int 21h's AX with the carry set)
// tells of.
FailureKind failureKindOfDosError(std::uint16_t error);

// The failure of a DOS call that gave `error` while doing `operation` on
// `file`.
Failure dosFailure(std::uint16_t error, Operation operation, std::string_view file = {});

}  // namespace vortling
