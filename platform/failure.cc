#include "platform/failure.h"

#include <cerrno>

namespace vortling {

Failure::Failure(FailureKind kind, std::string where)
    : std::runtime_error(std::string(textOf(kind)) + " " + where),
      kind_(kind),
      where_(std::move(where)) {}

Failure Failure::withNote(std::string_view note) const {
  return Failure(kind_, where_ + " - " + std::string(note));
}

std::string whereDoing(std::string_view operation, std::string_view file) {
  std::string where = "while " + std::string(operation);
  if (!file.empty()) where += " \"" + std::string(file) + "\"";
  return where;
}

Failure failureDoing(FailureKind kind, std::string_view operation, std::string_view file) {
  return Failure(kind, whereDoing(operation, file));
}

FailureKind failureKindOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return FailureKind::fileNotFound;
    case ENOTDIR:
    case ELOOP:
      return FailureKind::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return FailureKind::permissionDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return FailureKind::diskFull;
    case ENAMETOOLONG:
    case EILSEQ:
      return FailureKind::badFileName;
    case EMFILE:
    case ENFILE:
      return FailureKind::tooManyFiles;
    case EIO:
    case EPIPE:
      return FailureKind::deviceIoError;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return FailureKind::diskNotReady;
    case ENOMEM:
      return FailureKind::outOfMemory;
    case EINVAL:
    case ENOSYS:
    case EBADF:
      return FailureKind::illegalFunctionCall;
    default:
      return FailureKind::pathFileAccessError;
  }
}

Failure errnoFailure(int error, std::string_view operation, std::string_view file) {
  return failureDoing(failureKindOfErrno(error), operation, file);
}

Failure refusalFailure(std::string_view operation, std::string_view file, std::string_view reason) {
  return failureDoing(FailureKind::pathFileAccessError, operation, file).withNote(reason);
}

Failure anotherUsersFileFailure(std::string_view operation, std::string_view file,
                                std::string_view owner) {
  return failureDoing(FailureKind::permissionDenied, operation, file)
      .withNote(anotherUsersFileNote(owner));
}

Failure withAnotherUsersFileNote(const Failure& failure, std::string_view owner) {
  return failure.withNote(anotherUsersFileNote(owner));
}

}  // namespace vortling
