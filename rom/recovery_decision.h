#pragma once

#include <cstdint>

#include "rom/record_reader.h"

namespace vortling {

// What the recovery decides from what a crash left, with no file system:
// `finishInterruptedConversion` (rom/finish_interrupted.h) looks at the
// folder, fills in the findings and carries out the step decided.

// What was found of the image a valid record is about.
struct ImageFindings {
  // What its name opens, before anything of it is read.
  bool present = false;  // a file stands at the recorded name
  bool regular = false;  // a regular file, reached through no link
  // The rest only when it is regular.
  bool lockedElsewhere = false;  // another process holds its lock
  bool sameOwner = false;        // owner, number of names and length as
  bool sameLinks = false;        // recorded
  bool sameLength = false;
  bool sameId = false;     // the recorded device and inode numbers
  bool everyHash = false;  // the record holds every sector's hash
  // What its sectors with hashes hold, read only when no other process
  // holds its lock and it has the recorded length.
  bool converted = false;       // every sector has its hash and is converted
  std::uint64_t neither = 0;    // sectors in neither order, rebuilt or not
  std::uint64_t lost = 0;       // of those, the ones no tear explains
  std::uint64_t firstLost = 0;  // byte offset of the first such sector
  // When read and not everyHash: whether the segment after the sectors
  // with hashes matches the digest the record carries for it.
  bool nextSegmentAsItWas = false;
};

// Everything the decision reads.
struct RecoveryFindings {
  // The record's file itself.
  bool ownedByUser = true;
  bool othersMayWrite = false;  // a second name, or write permission for others
  RecordReader::Check check = RecordReader::Check::valid;
  // When unfinished: whether the first image page 0 names is gone or has
  // its first segment as it was.
  bool firstSegmentAsItWas = false;
  // When overwritten: whether the log holds a whole line at the position
  // the newest section's pieces carry.
  bool lineAtLogPosition = false;
  // When valid: whether the log holds the image's line where the section
  // says, and what was found of the image.
  bool logged = false;
  ImageFindings image;
};

// Why the recovery ends the run, leaving the record as it is.
enum class Refusal {
  anotherUsersRecord,  // the record belongs to another user
  othersMayWrite,      // the record has a second name or others may write it
  foreign,             // not a record of this program's
  damaged,             // damaged after it reached the disk, or another version
  damagedAboutImage,   // the same, found from the image it names
  locked,              // another process holds the image's lock
  gone,                // the image is gone
  notRegular,          // a link or not a regular file
  anotherOwner,
  otherLinks,
  otherLength,
  anotherFile,  // another file now, or damaged: other device and inode,
                // some sector in neither order
  lostSector,   // a sector in neither order that no tear explains
};

// What the recovery does.
struct RecoveryStep {
  enum class Action {
    removeUnfinished,  // remove the record: no image byte was written
    removeLogged,      // remove the record: its image is converted and logged
    finish,            // convert the rest, log the image, remove the record
    putBack,           // put the sectors with hashes back, remove the record
    refuse,            // end the run, keeping the record
  };
  Action action;
  Refusal refusal = Refusal::damaged;  // when refuse
  friend bool operator==(const RecoveryStep&, const RecoveryStep&) = default;
};

// The one step for what was found. Each rule and why it holds is stated
// beside it in the definition.
RecoveryStep decide(const RecoveryFindings& found);

}  // namespace vortling
