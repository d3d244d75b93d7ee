#pragma once

#include <string>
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

// The notes failures carry, as the user sees them after where the failure
// happened.

// What stands at the name of one of the program's own files belongs to
// another user, `owner` (a user's name, or their number): who that is, and
// what the user can do about a file they may not be able to remove.
std::string anotherUsersFileNote(std::string_view owner);
// A lock the run needs is held by another process.
inline constexpr std::string_view kHeldByAnotherProcessNote = "another process holds it";
// The recovery record could have been written by another user: it has a
// second name, or write permission for others.
std::string recordOthersMayWriteNote(std::string_view record);

}  // namespace vortling
