#pragma once

#include <functional>
#include <string>

#include "platform/failure.h"
#include "report/failure_text.h"

namespace vortling {

// What the failure report would show for the Failure that `operation`
// throws (failureText); "no failure" when it throws none.
inline std::string failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failureText(failure);
  }
  return "no failure";
}

}  // namespace vortling
