/*
 * Turns a Windows error code into the failure the program reports. lastErrorFailure fetches the
 * calling thread's error and hands it to windowsFailure, which has failureKindOfWindowsError look
 * up the kind in a constant table and passes that, with the operation and the file, to
 * failureDoing. The table is the only data shared here and is never written, so lookups need no
 * lock.
 */
#include "platform/windows_error.h"

#include <windows.h>

namespace vortling {
namespace {

// Codes MinGW's headers do not name.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;
constexpr DWORD kErrorNoSuchDevice = 433;

// One row of the table below: a code and the kind it becomes. Several codes may share a kind, but
// a code should stand in one row only, since the search stops at the first match.
struct ErrorKind {
  DWORD error;
  FailureKind kind;
};

// Every Windows error code the program's calls are known to give, with the
// kind POSIX gives for the same failure; any other code is a
// "Path/File access error".
constexpr ErrorKind kKinds[] = {
    {ERROR_FILE_NOT_FOUND, FailureKind::fileNotFound},
    {ERROR_PATH_NOT_FOUND, FailureKind::pathNotFound},
    {ERROR_BAD_NETPATH, FailureKind::pathNotFound},
    {ERROR_BAD_PATHNAME, FailureKind::pathNotFound},
    {ERROR_DIRECTORY, FailureKind::pathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, FailureKind::pathNotFound},
    {ERROR_ACCESS_DENIED, FailureKind::permissionDenied},
    {ERROR_SHARING_VIOLATION, FailureKind::permissionDenied},
    {ERROR_LOCK_VIOLATION, FailureKind::permissionDenied},
    {ERROR_WRITE_PROTECT, FailureKind::permissionDenied},
    {ERROR_NETWORK_ACCESS_DENIED, FailureKind::permissionDenied},
    {ERROR_PRIVILEGE_NOT_HELD, FailureKind::permissionDenied},
    {ERROR_DISK_FULL, FailureKind::diskFull},
    {ERROR_HANDLE_DISK_FULL, FailureKind::diskFull},
    {kErrorDiskQuotaExceeded, FailureKind::diskFull},
    {ERROR_FILE_TOO_LARGE, FailureKind::diskFull},
    {ERROR_INVALID_NAME, FailureKind::badFileName},
    {ERROR_FILENAME_EXCED_RANGE, FailureKind::badFileName},
    {ERROR_BUFFER_OVERFLOW, FailureKind::badFileName},
    {ERROR_NO_UNICODE_TRANSLATION, FailureKind::badFileName},
    {ERROR_TOO_MANY_OPEN_FILES, FailureKind::tooManyFiles},
    {ERROR_CRC, FailureKind::deviceIoError},
    {ERROR_SEEK, FailureKind::deviceIoError},
    {ERROR_SECTOR_NOT_FOUND, FailureKind::deviceIoError},
    {ERROR_WRITE_FAULT, FailureKind::deviceIoError},
    {ERROR_READ_FAULT, FailureKind::deviceIoError},
    {ERROR_GEN_FAILURE, FailureKind::deviceIoError},
    {ERROR_IO_DEVICE, FailureKind::deviceIoError},
    {ERROR_BROKEN_PIPE, FailureKind::deviceIoError},
    {ERROR_NO_DATA, FailureKind::deviceIoError},
    {ERROR_PIPE_NOT_CONNECTED, FailureKind::deviceIoError},
    {ERROR_UNEXP_NET_ERR, FailureKind::deviceIoError},
    {ERROR_NETNAME_DELETED, FailureKind::deviceIoError},
    {ERROR_NOT_READY, FailureKind::diskNotReady},
    {ERROR_WRONG_DISK, FailureKind::diskNotReady},
    {ERROR_DEV_NOT_EXIST, FailureKind::diskNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, FailureKind::diskNotReady},
    {ERROR_DEVICE_NOT_CONNECTED, FailureKind::diskNotReady},
    {kErrorNoSuchDevice, FailureKind::diskNotReady},
    {ERROR_NOT_ENOUGH_MEMORY, FailureKind::outOfMemory},
    {ERROR_OUTOFMEMORY, FailureKind::outOfMemory},
    {ERROR_NO_SYSTEM_RESOURCES, FailureKind::outOfMemory},
    {ERROR_INVALID_FUNCTION, FailureKind::illegalFunctionCall},
    {ERROR_INVALID_HANDLE, FailureKind::illegalFunctionCall},
    {ERROR_INVALID_PARAMETER, FailureKind::illegalFunctionCall},
    {ERROR_NOT_SUPPORTED, FailureKind::illegalFunctionCall},
    {ERROR_CALL_NOT_IMPLEMENTED, FailureKind::illegalFunctionCall},
};

}  // namespace

// Searches the table from the top: ERROR_CRC, for example, runs past the rows of the other kinds
// until its own gives deviceIoError.
FailureKind failureKindOfWindowsError(unsigned long error) {
  for (const ErrorKind& entry : kKinds) {
    if (entry.error == error) return entry.kind;
  }
  // ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS and ERROR_DIR_NOT_EMPTY have no row and end here. So
  // does 0, the code for success: the result never means "no failure", and callers must know that
  // the call failed.
  return FailureKind::pathFileAccessError;
}

// Takes the code as an argument for calls that return their error instead of setting the thread's,
// and for callers that saved it before making another call.
Failure windowsFailure(unsigned long error, Operation operation, std::string_view file) {
  return failureDoing(failureKindOfWindowsError(error), operation, file);
}

Failure lastErrorFailure(Operation operation, std::string_view file) {
  // A later Windows call may overwrite the thread's error value, so this has to run straight after
  // the failed call, before any cleanup.
  return windowsFailure(::GetLastError(), operation, file);
}

}  // namespace vortling
