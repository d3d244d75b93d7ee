#include "platform/failure.h"

#include <cerrno>

namespace vortling {

Failure::Failure(std::string message, std::string where)
    : std::runtime_error(message + " " + where),
      message_(std::move(message)),
      where_(std::move(where)) {}

Failure Failure::withNote(std::string_view note) const {
  return Failure(message_, where_ + " - " + std::string(note));
}

std::string_view messageForErrno(int error) {
  switch (error) {
    case ENOENT:
      return "File not found";
    case ENOTDIR:
    case ELOOP:
      return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return "Permission denied";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return "Disk full";
    case ENAMETOOLONG:
    case EILSEQ:
      return "Bad file name";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case EIO:
    case EPIPE:
      return "Device I/O error";
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return "Disk not ready";
    case ENOMEM:
      return "Out of memory";
    case EINVAL:
    case ENOSYS:
    case EBADF:
      return "Illegal function call";
    default:
      return "Path/File access error";
  }
}

namespace {

std::string whereDoing(std::string_view operation, std::string_view file) {
  std::string where = "while " + std::string(operation);
  if (!file.empty()) where += " \"" + std::string(file) + "\"";
  return where;
}

}  // namespace

Failure errnoFailure(int error, std::string_view operation, std::string_view file) {
  return Failure(std::string(messageForErrno(error)), whereDoing(operation, file));
}

Failure refusalFailure(std::string_view operation, std::string_view file, std::string_view reason) {
  return Failure("Path/File access error",
                 whereDoing(operation, file) + " - " + std::string(reason));
}

}  // namespace vortling
