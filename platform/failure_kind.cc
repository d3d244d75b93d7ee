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
      break;
  }
  return "Path/File access error";
}

std::string anotherUsersFileNote(std::string_view owner) {
  return "it belongs to another user (" + std::string(owner) +
         "): they or an administrator can remove it, or the run can be started in a folder "
         "only you can write to";
}

std::string recordOthersMayWriteNote(std::string_view record) {
  const std::string name(record);
  return "others could have written it (it has a second name, or write permission for its "
         "group or others), so it is not followed; an image may be left partly converted, and " +
         name +
         " is kept: if no one else changed it, remove its other names or that permission "
         "(chmod go-w " +
         name + ") and run again";
}

}  // namespace vortling
