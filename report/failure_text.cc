/*
 * Turns a Failure into the message the user reads. failureText puts the kind, the operation, the
 * quoted file name and the notes in that order, and the textOf functions here supply the phrases:
 * an operation reads on from "while", a note is a clause after " - ". Both switch without a
 * default, and the last enumerator breaks to a return after the switch, so a value outside the
 * enumeration still gets a text.
 */
#include "report/failure_text.h"

#include "listing/own_file_names.h"

namespace vortling {
namespace {

// In double quotes, as a failure names a file.
std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Why the recovery stops at the recorded image, and what it leaves.
std::string notTheImage(std::string_view why) {
  // `why` must be a clause about the image as "it", because the rest reads on from it: "it is
  // gone" becomes "it is gone; it may be left partly converted", and so on.
  return std::string(why) + "; it may be left partly converted, and " + kRecordName + " is kept";
}

}  // namespace

// The views returned point at string literals, so they stay valid for the whole run.
std::string_view textOf(Operation operation) {
  switch (operation) {
    case Operation::opening:
      return "opening";
    case Operation::reading:
      return "reading";
    case Operation::writing:
      return "writing";
    case Operation::creating:
      return "creating";
    case Operation::replacing:
      return "replacing";
    case Operation::deleting:
      return "deleting";
    case Operation::examining:
      return "examining";
    case Operation::flushing:
      return "flushing";
    case Operation::closing:
      return "closing";
    case Operation::locking:
      return "locking";
    case Operation::listing:
      return "listing";
    case Operation::converting:
      return "converting";
    case Operation::finishingConversion:
      return "finishing the conversion of";
    case Operation::readingListing:
      return "reading the listing";
    case Operation::lockingFolder:
      return "locking the folder";
    case Operation::writingConsole:
      return "writing to the console";
    case Operation::writingErrors:
      return "writing to the standard error";
    case Operation::findingDirectory:
      return "finding the current directory";
    case Operation::running:
      break;
  }
  return "running";
}

std::string textOf(const Note& note) {
  switch (note.kind) {
    case NoteKind::symbolicLink:
      return "it is a symbolic link";
    case NoteKind::notRegularFile:
      return "it is not a regular file";
    case NoteKind::hardLink:
      return "it has more than one name (a hard link)";
    case NoteKind::notLog:
      return "it holds more than log lines";
    case NoteKind::notListing:
      return "it is not a listing of this program";
    case NoteKind::notInFolder:
      return quoted(note.name) + " is not a name of this folder";
    case NoteKind::anotherUsers:
      // Here the note's name is a user's, not a file's, and goes in without quotes.
      return "it belongs to another user (" + note.name +
             "): they or an administrator can remove it, or the run can be started in a folder "
             "only you can write to";
    case NoteKind::heldElsewhere:
      return "another process holds it";
    case NoteKind::othersMayWrite:
      return "others could have written it (it has a second name, or write permission for its "
             "group or others), so it is not followed; an image may be left partly converted, "
             "and " +
             kRecordName +
             " is kept: if no one else changed it, remove its other names or that permission "
             "(chmod go-w " +
             kRecordName + ") and run again";
    case NoteKind::foreignRecord:
      return "it is no recovery record of this program";
    case NoteKind::damagedRecord:
      // A note without a name falls back to "an image"; quoting the empty name would leave a bare
      // pair of quotes in the sentence.
      return "it is damaged; " + (note.name.empty() ? std::string("an image") : quoted(note.name)) +
             " may be left partly converted, and " + kRecordName + " is kept";
    case NoteKind::leftAsItWas:
      return quoted(note.name) + " is left as it was, not converted";
    case NoteKind::leftPartlyConverted:
      return "the file is left partly converted";
    case NoteKind::lengthChangedMeanwhile:
      return "its length changed during the conversion; it is left partly converted";
    case NoteKind::convertedNotLogged:
      return "the image is converted, and " + kRecordName + " is kept to log it";
    case NoteKind::imageGone:
      return notTheImage("it is gone");
    case NoteKind::imageNotRegular:
      return notTheImage("it is a symbolic link or not a regular file now");
    case NoteKind::imageOwnerChanged:
      return notTheImage("it belongs to another user now");
    case NoteKind::imageLinksChanged:
      return notTheImage("it has another number of names (hard links) now");
    case NoteKind::imageLengthChanged:
      return notTheImage("its length changed");
    case NoteKind::imageReplaced:
      return notTheImage("it is another file now, or damaged");
    case NoteKind::sectorInNeitherOrder:
      return "the sector at byte " + std::to_string(note.offset) + " is in neither order; " +
             kRecordName + " is kept";
    case NoteKind::sectorChanged:
      break;
  }
  // The offset is printed as a plain decimal number of bytes: 33554432 gives "the sector at byte
  // 33554432 changed".
  return "the sector at byte " + std::to_string(note.offset) + " changed; " + kRecordName +
         " is kept";
}

std::string failureText(const Failure& failure) {
  std::string text(textOf(failure.kind()));
  text += " while ";
  text += textOf(failure.operation());
  // Operations such as lockingFolder name their object in their own text and can come without a
  // file. Then nothing is added, not even the space: "Permission denied while locking the folder".
  if (!failure.file().empty()) text += " " + quoted(failure.file());
  // The notes follow in the order the failure holds them, so a later one can build on an earlier
  // one: "it is not a regular file - it belongs to another user (nobody)".
  for (const Note& note : failure.notes()) text += " - " + textOf(note);
  return text;
}

}  // namespace vortling
