/*
 * Checks the two halves of a failure separately: the message chosen from an errno value, and the
 * description of what was being done. Both go through errnoFailure, so the mapping and the wording
 * are tested together.
 */
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vortling {
namespace {

TEST(FailureTest, EveryErrnoMapsToAMessageOfTheSet) {
  struct Case {
    int error;
    const char* message;
  } cases[] = {
      {ENOENT, "File not found"},
      {ENOTDIR, "Path not found"},
      {EACCES, "Permission denied"},
      {EROFS, "Permission denied"},
      {ENOSPC, "Disk full"},
#ifdef EDQUOT  // not on Windows
      {EDQUOT, "Disk full"},
#endif
      {ENAMETOOLONG, "Bad file name"},
      {EMFILE, "Too many files"},
      {EIO, "Device I/O error"},
      {EPIPE, "Device I/O error"},
      {ENXIO, "Disk not ready"},
      {ENOMEM, "Out of memory"},
      {EINVAL, "Illegal function call"},
      {EISDIR, "Path/File access error"},
      {EEXIST, "Path/File access error"},
  };
  for (const Case& c : cases) {
    // Printing the number tells which row failed, since all rows share this line.
    EXPECT_EQ(errnoFailure(c.error, "reading").message(), c.message) << c.error;
  }
}

TEST(FailureTest, SaysWhatWasDoneToWhichFile) {
  Failure failure = errnoFailure(EACCES, "writing", "Super Mario 64 (USA).n64");
  EXPECT_EQ(failure.message(), "Permission denied");
  EXPECT_EQ(failure.where(), "while writing \"Super Mario 64 (USA).n64\"");
  // Without a file name, no quotes may appear.
  EXPECT_EQ(errnoFailure(EPIPE, "writing to the console").where(), "while writing to the console");
  // The note follows the closing quote, after " - ".
  EXPECT_EQ(failure.withNote("left as it was").where(),
            "while writing \"Super Mario 64 (USA).n64\" - left as it was");
}

}  // namespace
}  // namespace vortling
