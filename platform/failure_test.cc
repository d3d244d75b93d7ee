/*
 * Checks the mapping from errno values to the texts users see, and that a Failure carries its
 * operation, file and notes unchanged. The mapping is tested through errnoFailure and textOf
 * together, so a change in either the kind chosen or its wording shows up.
 */
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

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
    // The errno number is printed on a mismatch, since several rows expect the same text and the
    // text alone would not tell them apart.
    EXPECT_EQ(textOf(errnoFailure(c.error, Operation::reading).kind()), c.message) << c.error;
  }
}

TEST(FailureTest, HoldsWhatWasDoneToWhichFileAndItsNotesInOrder) {
  Failure failure = errnoFailure(EACCES, Operation::writing, "Super Mario 64 (USA).n64");
  EXPECT_EQ(failure.kind(), FailureKind::permissionDenied);
  EXPECT_EQ(failure.operation(), Operation::writing);
  EXPECT_EQ(failure.file(), "Super Mario 64 (USA).n64");
  EXPECT_TRUE(failure.notes().empty());
  EXPECT_EQ(errnoFailure(EPIPE, Operation::writingConsole).file(), "");
  // Two notes are added in two steps to show that the later one goes last; the original must then
  // still have none.
  Failure noted = withAnotherUsersFileNote(failure.withNote({NoteKind::hardLink}), "nobody");
  EXPECT_EQ(noted.notes(),
            (std::vector<Note>{{NoteKind::hardLink}, {NoteKind::anotherUsers, "nobody"}}));
  EXPECT_EQ(noted.file(), failure.file());
  EXPECT_TRUE(failure.notes().empty()) << "the failure noted is left as it was";
}

}  // namespace
}  // namespace vortling
