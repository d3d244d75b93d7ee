/*
 * Builds the exceptions that report failed operations and sorts errno values into the closed set
 * of failure kinds. The builders that start from a kind or an errno value go through failureDoing,
 * and those with more to explain then add a note through withNote. Adding a note copies the
 * failure, so a Failure already held elsewhere keeps the notes it had.
 */
#include "platform/failure.h"

#include <cerrno>

namespace vortling {

// what() gives only the kind's text; the operation, file and notes reach a reader through the
// accessors alone.
Failure::Failure(FailureKind kind, Operation operation, std::string file)
    : std::runtime_error(std::string(textOf(kind))),
      kind_(kind),
      operation_(operation),
      file_(std::move(file)) {}

Failure Failure::withNote(Note note) const {
  Failure noted = *this;
  noted.notes_.push_back(std::move(note));
  return noted;
}

bool operator==(const Failure& a, const Failure& b) {
  return a.kind_ == b.kind_ && a.operation_ == b.operation_ && a.file_ == b.file_ &&
         a.notes_ == b.notes_;
}

Failure failureDoing(FailureKind kind, Operation operation, std::string_view file) {
  // The view is copied into a string here, so the failure may outlive the caller's buffer.
  return Failure(kind, operation, std::string(file));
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
    // A used-up quota counts as a full disk; the guard is needed because not every platform
    // defines this errno.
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
    // Codes not listed, such as EISDIR and EEXIST, still get a kind here, so callers need no check
    // of their own.
    default:
      return FailureKind::pathFileAccessError;
  }
}

Failure errnoFailure(int error, Operation operation, std::string_view file) {
  return failureDoing(failureKindOfErrno(error), operation, file);
}

Failure refusalFailure(Operation operation, std::string_view file, NoteKind why) {
  return failureDoing(FailureKind::pathFileAccessError, operation, file).withNote({why});
}

Failure anotherUsersFileFailure(Operation operation, std::string_view file,
                                std::string_view owner) {
  return withAnotherUsersFileNote(failureDoing(FailureKind::permissionDenied, operation, file),
                                  owner);
}

Failure withAnotherUsersFileNote(const Failure& failure, std::string_view owner) {
  return failure.withNote({NoteKind::anotherUsers, std::string(owner)});
}

}  // namespace vortling
