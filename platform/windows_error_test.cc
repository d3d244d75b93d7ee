/*
 * Compares the Windows mapping with the errno mapping instead of with fixed kinds, so the two
 * platforms cannot drift apart unnoticed for the pairs listed. A second test checks the whole
 * failure, with its operation and file, both from a given code and from the thread's last error.
 */
#include "platform/windows_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

#include "tests/support/caught_failure.h"

namespace vortling {
namespace {

TEST(WindowsErrorTest, EveryCodeMapsToTheMessagePosixGivesForTheSameFailure) {
  struct Case {
    DWORD error;
    int sameAsErrno;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOTDIR},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_INVALID_NAME, ENAMETOOLONG},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_CRC, EIO},
      {ERROR_NO_DATA, EPIPE},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_NOT_READY, ENXIO},
      {ERROR_DEVICE_NOT_CONNECTED, ENXIO},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_DIR_NOT_EMPTY, EISDIR},
  };
  // The last three pairs have no row in the Windows table, so they hold only while errno's side
  // gives pathFileAccessError too. Printing the code tells which pair failed, as the loop goes on
  // after a mismatch.
  for (const Case& c : cases) {
    EXPECT_EQ(failureKindOfWindowsError(c.error), failureKindOfErrno(c.sameAsErrno)) << c.error;
  }
}

TEST(WindowsErrorTest, SaysWhatWasDoneToWhichFile) {
  EXPECT_EQ(windowsFailure(ERROR_ACCESS_DENIED, Operation::writing, "Pok\xc3\xa9mon.n64"),
            Failure(FailureKind::permissionDenied, Operation::writing, "Pok\xc3\xa9mon.n64"));
  ::SetLastError(ERROR_NO_DATA);
  // Reads the error planted just above, so no other Windows call may come between.
  EXPECT_EQ(lastErrorFailure(Operation::writingConsole),
            Failure(FailureKind::deviceIoError, Operation::writingConsole));
}

}  // namespace
}  // namespace vortling
