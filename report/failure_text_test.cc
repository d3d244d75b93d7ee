/*
 * Holds the wording of the failure report to the letter. One table pairs failures built by hand
 * with the full message expected, and one loop sends each through failureText, so a case covers
 * the kind's text, the operation's phrase, the quoted name and the notes along with the way they
 * are joined. No file is opened and no error provoked: names such as "a.n64" and "link" are only
 * text to put in the message.
 */
#include "report/failure_text.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

// Every operation's and every note's text, each in a whole failure as the
// user reads it.
TEST(FailureTextTest, EachOperationAndNoteReadsAsTheUserSeesIt) {
  // Builds a failure without notes; a case that needs them calls withNote on the result. `file`
  // defaults to an empty string, which is how an operation without a file is written:
  // doing(denied, Operation::lockingFolder) must read "Permission denied while locking the
  // folder", with neither a name nor empty quotes after it. The name is taken by value so that it
  // can be moved into the Failure.
  auto doing = [](FailureKind kind, Operation operation, std::string file = {}) {
    return Failure(kind, operation, std::move(file));
  };
  // Short names for the three kinds used most in the table; they read "Permission denied",
  // "Path/File access error" and "Device I/O error". The other kinds, diskFull and outOfMemory
  // among them, are spelled out in their rows. Which kind goes with which operation makes no
  // difference to the check, since failureText joins the two texts without looking at how they
  // fit.
  const FailureKind denied = FailureKind::permissionDenied;
  const FailureKind refused = FailureKind::pathFileAccessError;
  const FailureKind io = FailureKind::deviceIoError;
  // The first block goes through the operations without notes, in the order of the switch in
  // failure_text.cc; the second goes through the notes in the same way. Nothing loops over the
  // enumerations, so a new operation or note is covered only once it has a row here. damagedRecord
  // has two rows because its text depends on whether the note has a name, and anotherUsers is
  // added after notRegularFile to show two notes in one message, in the order of the withNote
  // calls.
  struct Case {
    // In the rows, a note's braces hold its kind, its name and its offset, in that order, and the
    // later ones may be left out. The two sector notes write the name as {} to reach the offset:
    // {NoteKind::sectorInNeitherOrder, {}, 1024} must read "the sector at byte 1024".
    Failure failure;
    // The whole message, so an extra space or a missing " - " fails the case too. It spells out
    // vortling.rec where the code inserts kRecordName: renaming the record means changing these
    // strings, the chmod advice included.
    std::string text;
  } cases[] = {
      {doing(denied, Operation::opening, "a.n64"), "Permission denied while opening \"a.n64\""},
      {doing(io, Operation::reading, "a.n64"), "Device I/O error while reading \"a.n64\""},
      {doing(FailureKind::diskFull, Operation::writing, "a.n64"),
       "Disk full while writing \"a.n64\""},
      {doing(refused, Operation::creating, "out.dat"),
       "Path/File access error while creating \"out.dat\""},
      {doing(refused, Operation::replacing, "out.dat"),
       "Path/File access error while replacing \"out.dat\""},
      {doing(denied, Operation::deleting, "vortling.rec"),
       "Permission denied while deleting \"vortling.rec\""},
      {doing(io, Operation::examining, "a.n64"), "Device I/O error while examining \"a.n64\""},
      {doing(io, Operation::flushing, "."), "Device I/O error while flushing \".\""},
      {doing(io, Operation::closing, "a.n64"), "Device I/O error while closing \"a.n64\""},
      {doing(denied, Operation::locking, "."), "Permission denied while locking \".\""},
      {doing(FailureKind::pathNotFound, Operation::listing, "."),
       "Path not found while listing \".\""},
      {doing(FailureKind::outOfMemory, Operation::converting, "a.n64"),
       "Out of memory while converting \"a.n64\""},
      {doing(io, Operation::finishingConversion, "a.n64"),
       "Device I/O error while finishing the conversion of \"a.n64\""},
      {doing(FailureKind::badFileName, Operation::readingListing),
       "Bad file name while reading the listing"},
      {doing(denied, Operation::lockingFolder), "Permission denied while locking the folder"},
      {doing(io, Operation::writingConsole), "Device I/O error while writing to the console"},
      {doing(io, Operation::writingErrors), "Device I/O error while writing to the standard error"},
      {doing(FailureKind::illegalFunctionCall, Operation::findingDirectory),
       "Illegal function call while finding the current directory"},
      {doing(FailureKind::illegalFunctionCall, Operation::running),
       "Illegal function call while running"},

      {doing(refused, Operation::opening, "link").withNote({NoteKind::symbolicLink}),
       "Path/File access error while opening \"link\" - it is a symbolic link"},
      {doing(refused, Operation::opening, "dir").withNote({NoteKind::notRegularFile}),
       "Path/File access error while opening \"dir\" - it is not a regular file"},
      {doing(refused, Operation::opening, "two").withNote({NoteKind::hardLink}),
       "Path/File access error while opening \"two\" - it has more than one name (a hard link)"},
      {doing(refused, Operation::opening, "vortling.log").withNote({NoteKind::notLog}),
       "Path/File access error while opening \"vortling.log\" - it holds more than log lines"},
      {doing(refused, Operation::replacing, "out.dat").withNote({NoteKind::notListing}),
       "Path/File access error while replacing \"out.dat\" - it is not a listing of this "
       "program"},
      {doing(FailureKind::badFileName, Operation::readingListing)
           .withNote({NoteKind::notInFolder, "a/b.n64"}),
       "Bad file name while reading the listing - \"a/b.n64\" is not a name of this folder"},
      {doing(refused, Operation::opening, "dir")
           .withNote({NoteKind::notRegularFile})
           .withNote({NoteKind::anotherUsers, "nobody"}),
       "Path/File access error while opening \"dir\" - it is not a regular file - it belongs to "
       "another user (nobody): they or an administrator can remove it, or the run can be "
       "started in a folder only you can write to"},
      {doing(denied, Operation::lockingFolder).withNote({NoteKind::heldElsewhere}),
       "Permission denied while locking the folder - another process holds it"},
      {doing(denied, Operation::opening, "vortling.rec").withNote({NoteKind::othersMayWrite}),
       "Permission denied while opening \"vortling.rec\" - others could have written it (it has "
       "a second name, or write permission for its group or others), so it is not followed; an "
       "image may be left partly converted, and vortling.rec is kept: if no one else changed "
       "it, remove its other names or that permission (chmod go-w vortling.rec) and run again"},
      {doing(refused, Operation::reading, "vortling.rec").withNote({NoteKind::foreignRecord}),
       "Path/File access error while reading \"vortling.rec\" - it is no recovery record of this "
       "program"},
      {doing(io, Operation::reading, "vortling.rec").withNote({NoteKind::damagedRecord}),
       "Device I/O error while reading \"vortling.rec\" - it is damaged; an image may be left "
       "partly converted, and vortling.rec is kept"},
      {doing(io, Operation::reading, "vortling.rec").withNote({NoteKind::damagedRecord, "a.n64"}),
       "Device I/O error while reading \"vortling.rec\" - it is damaged; \"a.n64\" may be left "
       "partly converted, and vortling.rec is kept"},
      {doing(io, Operation::reading, "a.n64").withNote({NoteKind::leftAsItWas, "a.n64"}),
       "Device I/O error while reading \"a.n64\" - \"a.n64\" is left as it was, not converted"},
      {doing(io, Operation::writing, "a.n64").withNote({NoteKind::leftPartlyConverted}),
       "Device I/O error while writing \"a.n64\" - the file is left partly converted"},
      {doing(io, Operation::reading, "a.n64").withNote({NoteKind::lengthChangedMeanwhile}),
       "Device I/O error while reading \"a.n64\" - its length changed during the conversion; it "
       "is left partly converted"},
      {doing(io, Operation::flushing, "vortling.log").withNote({NoteKind::convertedNotLogged}),
       "Device I/O error while flushing \"vortling.log\" - the image is converted, and "
       "vortling.rec is kept to log it"},
      {doing(refused, Operation::finishingConversion, "a.n64").withNote({NoteKind::imageGone}),
       "Path/File access error while finishing the conversion of \"a.n64\" - it is gone; it may "
       "be left partly converted, and vortling.rec is kept"},
      {doing(refused, Operation::finishingConversion, "a.n64")
           .withNote({NoteKind::imageNotRegular}),
       "Path/File access error while finishing the conversion of \"a.n64\" - it is a symbolic "
       "link or not a regular file now; it may be left partly converted, and vortling.rec is "
       "kept"},
      {doing(refused, Operation::finishingConversion, "a.n64")
           .withNote({NoteKind::imageOwnerChanged}),
       "Path/File access error while finishing the conversion of \"a.n64\" - it belongs to "
       "another user now; it may be left partly converted, and vortling.rec is kept"},
      {doing(refused, Operation::finishingConversion, "a.n64")
           .withNote({NoteKind::imageLinksChanged}),
       "Path/File access error while finishing the conversion of \"a.n64\" - it has another "
       "number of names (hard links) now; it may be left partly converted, and vortling.rec is "
       "kept"},
      {doing(refused, Operation::finishingConversion, "a.n64")
           .withNote({NoteKind::imageLengthChanged}),
       "Path/File access error while finishing the conversion of \"a.n64\" - its length "
       "changed; it may be left partly converted, and vortling.rec is kept"},
      {doing(refused, Operation::finishingConversion, "a.n64").withNote({NoteKind::imageReplaced}),
       "Path/File access error while finishing the conversion of \"a.n64\" - it is another file "
       "now, or damaged; it may be left partly converted, and vortling.rec is kept"},
      {doing(io, Operation::finishingConversion, "a.n64")
           .withNote({NoteKind::sectorInNeitherOrder, {}, 1024}),
       "Device I/O error while finishing the conversion of \"a.n64\" - the sector at byte 1024 "
       "is in neither order; vortling.rec is kept"},
      {doing(io, Operation::finishingConversion, "a.n64")
           .withNote({NoteKind::sectorChanged, {}, 33554432}),
       "Device I/O error while finishing the conversion of \"a.n64\" - the sector at byte "
       "33554432 changed; vortling.rec is kept"},
  };
  // EXPECT_EQ reports a mismatch and goes on, so one run lists each phrase that differs. No case
  // number is needed in the output: both strings are printed, and the message itself tells which
  // operation or note it belongs to.
  for (const Case& c : cases) EXPECT_EQ(failureText(c.failure), c.text);
}

}  // namespace
}  // namespace vortling
