#include "platform/windows_error.h"

#include <windows.h>

#include <string>

namespace vortling {
namespace {

// Codes MinGW's headers do not name.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;
constexpr DWORD kErrorNoSuchDevice = 433;

struct ErrorMessage {
  DWORD error;
  std::string_view message;
};

// Every Windows error code the program's calls are known to give, with the
// message POSIX gives for the same failure; any other code is a
// "Path/File access error".
constexpr ErrorMessage kMessages[] = {
    {ERROR_FILE_NOT_FOUND, "File not found"},
    {ERROR_PATH_NOT_FOUND, "Path not found"},
    {ERROR_BAD_NETPATH, "Path not found"},
    {ERROR_BAD_PATHNAME, "Path not found"},
    {ERROR_DIRECTORY, "Path not found"},
    {ERROR_CANT_RESOLVE_FILENAME, "Path not found"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_SHARING_VIOLATION, "Permission denied"},
    {ERROR_LOCK_VIOLATION, "Permission denied"},
    {ERROR_WRITE_PROTECT, "Permission denied"},
    {ERROR_NETWORK_ACCESS_DENIED, "Permission denied"},
    {ERROR_PRIVILEGE_NOT_HELD, "Permission denied"},
    {ERROR_DISK_FULL, "Disk full"},
    {ERROR_HANDLE_DISK_FULL, "Disk full"},
    {kErrorDiskQuotaExceeded, "Disk full"},
    {ERROR_FILE_TOO_LARGE, "Disk full"},
    {ERROR_INVALID_NAME, "Bad file name"},
    {ERROR_FILENAME_EXCED_RANGE, "Bad file name"},
    {ERROR_BUFFER_OVERFLOW, "Bad file name"},
    {ERROR_NO_UNICODE_TRANSLATION, "Bad file name"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files"},
    {ERROR_CRC, "Device I/O error"},
    {ERROR_SEEK, "Device I/O error"},
    {ERROR_SECTOR_NOT_FOUND, "Device I/O error"},
    {ERROR_WRITE_FAULT, "Device I/O error"},
    {ERROR_READ_FAULT, "Device I/O error"},
    {ERROR_GEN_FAILURE, "Device I/O error"},
    {ERROR_IO_DEVICE, "Device I/O error"},
    {ERROR_BROKEN_PIPE, "Device I/O error"},
    {ERROR_NO_DATA, "Device I/O error"},
    {ERROR_PIPE_NOT_CONNECTED, "Device I/O error"},
    {ERROR_UNEXP_NET_ERR, "Device I/O error"},
    {ERROR_NETNAME_DELETED, "Device I/O error"},
    {ERROR_NOT_READY, "Disk not ready"},
    {ERROR_WRONG_DISK, "Disk not ready"},
    {ERROR_DEV_NOT_EXIST, "Disk not ready"},
    {ERROR_NO_MEDIA_IN_DRIVE, "Disk not ready"},
    {ERROR_DEVICE_NOT_CONNECTED, "Disk not ready"},
    {kErrorNoSuchDevice, "Disk not ready"},
    {ERROR_NOT_ENOUGH_MEMORY, "Out of memory"},
    {ERROR_OUTOFMEMORY, "Out of memory"},
    {ERROR_NO_SYSTEM_RESOURCES, "Out of memory"},
    {ERROR_INVALID_FUNCTION, "Illegal function call"},
    {ERROR_INVALID_HANDLE, "Illegal function call"},
    {ERROR_INVALID_PARAMETER, "Illegal function call"},
    {ERROR_NOT_SUPPORTED, "Illegal function call"},
    {ERROR_CALL_NOT_IMPLEMENTED, "Illegal function call"},
};

}  // namespace

std::string_view messageForWindowsError(unsigned long error) {
  for (const ErrorMessage& entry : kMessages) {
    if (entry.error == error) return entry.message;
  }
  return "Path/File access error";
}

Failure windowsFailure(unsigned long error, std::string_view operation, std::string_view file) {
  std::string where = "while " + std::string(operation);
  if (!file.empty()) where += " \"" + std::string(file) + "\"";
  return Failure(std::string(messageForWindowsError(error)), std::move(where));
}

Failure lastErrorFailure(std::string_view operation, std::string_view file) {
  return windowsFailure(::GetLastError(), operation, file);
}

}  // namespace vortling
