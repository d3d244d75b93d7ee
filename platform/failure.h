#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure_kind.h"

namespace vortling {

// What was being done when a failure happened. Most take the file's name
// after them ("opening \"a.n64\""); the ones that name their own object
// ("writing to the console") take none. Their texts are report/'s.
enum class Operation {
  opening,
  reading,
  writing,
  creating,
  replacing,
  deleting,
  examining,
  flushing,
  closing,
  locking,
  listing,
  converting,
  finishingConversion,  // of the file named
  // Each names its own object.
  readingListing,
  lockingFolder,
  writingConsole,
  writingErrors,  // to the standard error
  findingDirectory,
  running,
};

// What a note tells the user after where a failure happened: why the
// program refused, or what the failure leaves. The ones that name a file or
// a user, or a byte of a file, take it from Note's name or offset. Their
// texts are report/'s.
enum class NoteKind {
  // What stands at a name, refused.
  symbolicLink,
  notRegularFile,
  hardLink,
  notLog,          // the log holds more than log lines
  notListing,      // out.dat is no listing of this program's
  notInFolder,     // name: a name the listing holds
  anotherUsers,    // name: the owner, a user's name or their number
  heldElsewhere,   // a lock the run needs is another process's
  othersMayWrite,  // the recovery record has a second name, or others may write it
  foreignRecord,   // the recovery record is none of this program's
  damagedRecord,   // name: the image it may leave partly converted; empty: "an image"
  // What a failed conversion leaves.
  leftAsItWas,  // name: the image
  leftPartlyConverted,
  lengthChangedMeanwhile,
  convertedNotLogged,
  // Why the recovery does not finish the recorded image's conversion.
  imageGone,
  imageNotRegular,
  imageOwnerChanged,
  imageLinksChanged,
  imageLengthChanged,
  imageReplaced,
  sectorInNeitherOrder,  // offset: the sector's first byte
  sectorChanged,         // offset: the sector's first byte
};

// One note, with what its text names.
struct Note {
  NoteKind kind;
  std::string name = {};
  std::uint64_t offset = 0;

  friend bool operator==(const Note&, const Note&) = default;
};

// The one way an operation reports that it failed: what went wrong (one
// kind of a closed set), what was being done (`operation`), to which file
// (empty when the operation names its own object), and the notes added
// since, in order. Operations throw it; the run catches it in one place and
// ends through the failure report, whose text report/ renders.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, Operation operation, std::string file = {});

  FailureKind kind() const { return kind_; }
  Operation operation() const { return operation_; }
  const std::string& file() const { return file_; }
  const std::vector<Note>& notes() const { return notes_; }

  // The same failure with `note` added after the ones it has.
  Failure withNote(Note note) const;

  // Whether both hold the same kind, operation, file and notes.
  friend bool operator==(const Failure& a, const Failure& b);

 private:
  FailureKind kind_;
  Operation operation_;
  std::string file_;
  std::vector<Note> notes_;
};

// The failure of kind `kind` while doing `operation` on `file`.
Failure failureDoing(FailureKind kind, Operation operation, std::string_view file = {});

// The kind of failure an errno value tells of.
FailureKind failureKindOfErrno(int error);

// The failure of a system call that set errno to `error` while doing
// `operation` on `file`.
Failure errnoFailure(int error, Operation operation, std::string_view file = {});

// The failure of `operation` on `file` that the program refuses itself
// because of what stands there (`why`, for example NoteKind::symbolicLink):
// "Path/File access error", with that note.
Failure refusalFailure(Operation operation, std::string_view file, NoteKind why);

// The refusal of `operation` on one of the program's own files, `file`,
// because another user, `owner`, owns it: "Permission denied", with who
// owns it and what the user can do (NoteKind::anotherUsers).
Failure anotherUsersFileFailure(Operation operation, std::string_view file, std::string_view owner);

// `failure`, about what stands at the name of one of the program's own
// files, with who owns it and what the user can do added, since the user
// may not be able to remove it.
Failure withAnotherUsersFileNote(const Failure& failure, std::string_view owner);

}  // namespace vortling
