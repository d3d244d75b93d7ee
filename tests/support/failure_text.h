#pragma once

#include <functional>
#include <string>

#include "platform/failure.h"

namespace vortling {

// What the failure report would show for the Failure that `operation`
// throws: its message and where it happened; "no failure" when it throws none.
inline std::string failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure.message() + " " + failure.where();
  }
  return "no failure";
}

}  // namespace vortling
