/*
 * Maps each failure kind to its fixed text. The returned views point at string literals, so they
 * stay valid for the whole run.
 */
#include "platform/failure_kind.h"

namespace vortling {

std::string_view textOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::fileNotFound:
      return "File not found";
    case FailureKind::pathNotFound:
      return "Path not found";
    case FailureKind::permissionDenied:
      return "Permission denied";
    case FailureKind::diskFull:
      return "Disk full";
    case FailureKind::badFileName:
      return "Bad file name";
    case FailureKind::tooManyFiles:
      return "Too many files";
    case FailureKind::deviceIoError:
      return "Device I/O error";
    case FailureKind::diskNotReady:
      return "Disk not ready";
    case FailureKind::outOfMemory:
      return "Out of memory";
    case FailureKind::illegalFunctionCall:
      return "Illegal function call";
    case FailureKind::pathFileAccessError:
      // Leaves the switch for the final return, which also gives the function a result for a value
      // outside the enumerators.
      break;
  }
  return "Path/File access error";
}

}  // namespace vortling
