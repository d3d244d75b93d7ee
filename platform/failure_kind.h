#pragma once

#include <string_view>

namespace vortling {

// What went wrong, as the user is told it: the closed set of failures the
// failure report knows. Each platform maps its own error codes onto this set
// in one place; code that chooses a failure itself names the kind.
enum class FailureKind {
  fileNotFound,
  pathNotFound,
  permissionDenied,
  diskFull,
  badFileName,
  tooManyFiles,
  deviceIoError,
  diskNotReady,
  outOfMemory,
  illegalFunctionCall,
  // Every failure no other kind names, and every refusal of the program's.
  pathFileAccessError,
};

// The text the user sees for `kind`.
std::string_view textOf(FailureKind kind);

}  // namespace vortling
