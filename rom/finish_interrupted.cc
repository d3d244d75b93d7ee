#include "rom/finish_interrupted.h"

#include <algorithm>
#include <array>
#include <vector>

#include "listing/listing_format.h"
#include "listing/own_file_names.h"
#include "platform/failure.h"
#include "platform/termination.h"
#include "rom/half_word_swap.h"
#include "rom/image_format.h"
#include "rom/log_check.h"
#include "rom/read_whole.h"
#include "rom/record_reader.h"
#include "rom/recovery_decision.h"

namespace vortling {
namespace {

// The recovery reads and rewrites an image this much at a time.
constexpr std::size_t kRecoveryChunk = 128 * kSectorSize;
// Longer than a log line for the longest name any file system gives.
constexpr std::size_t kLongestLogLine = 4096 + 64;

// Calls `visit(offset, sector, hash)` for every sector of `image` that has
// its hash in the record, in order, a chunk at a time; `visit` may change
// the sector, and a changed chunk is written back.
template <typename Visit>
void forEachSectorWithHash(ImageFile& image, const RecordedImage& recorded, RecordReader& record,
                           Visit visit) {
  std::vector<char> buffer(kRecoveryChunk);
  record.rewind();
  const std::uint64_t end = record.sectorsWithHashes() * kSectorSize;
  for (std::uint64_t offset = 0; offset < end; offset += kRecoveryChunk) {
    std::span<char> chunk(buffer.data(), std::min<std::uint64_t>(kRecoveryChunk, end - offset));
    readWhole(image, offset, chunk, recorded.name);
    bool changed = false;
    for (std::size_t s = 0; s < chunk.size(); s += kSectorSize) {
      changed |= visit(offset + s, chunk.subspan(s, kSectorSize), record.next());
    }
    if (changed) image.writeAt(offset, chunk);
  }
}

// Fills in what the sectors with hashes hold, in one pass: which are in
// neither order and whether a recovery that puts them in the order
// `wanted` can rebuild them, and whether every sector of the image is
// converted as recorded (converted back, it is the original its hash was
// taken of), which is what a logged image's sectors are.
void survey(ImageFile& image, const RecordedImage& recorded, RecordReader& record,
            SectorState wanted, ImageFindings& found) {
  found.converted = found.everyHash;
  forEachSectorWithHash(image, recorded, record,
                        [&](std::uint64_t at, std::span<char> sector, std::uint32_t hash) {
                          const SectorState state = stateOf(sector, hash);
                          std::array<char, kSectorSize> copy;
                          if (found.converted && state != SectorState::converted) {
                            std::copy(sector.begin(), sector.end(), copy.begin());
                            swapHalfWords(copy);
                            found.converted = stateOf(copy, hash) == SectorState::original;
                          }
                          if (state != SectorState::neither) return false;
                          ++found.neither;
                          std::copy(sector.begin(), sector.end(), copy.begin());
                          if (!rebuildTorn(copy, hash, wanted) && found.lost++ == 0) {
                            found.firstLost = at;
                          }
                          return false;
                        });
}

// Puts every sector with its hash into the order `wanted`: a sector in the
// other order is rearranged, a torn one rebuilt. Every sector it writes has
// its hash, so that a crash meanwhile leaves a record that still tells each
// sector's state.
void putInOrder(ImageFile& image, const RecordedImage& recorded, RecordReader& record,
                SectorState wanted) {
  forEachSectorWithHash(image, recorded, record,
                        [&](std::uint64_t at, std::span<char> sector, std::uint32_t hash) {
                          SectorState state = stateOf(sector, hash);
                          if (state == wanted) return false;
                          // The survey found every torn sector could be rebuilt; only a change
                          // made since then stops that.
                          if (state == SectorState::neither && !rebuildTorn(sector, hash, wanted)) {
                            throw failureDoing(FailureKind::deviceIoError,
                                               Operation::finishingConversion, recorded.name)
                                .withNote({NoteKind::sectorChanged, {}, at});
                          }
                          if (state != SectorState::neither) swapHalfWords(sector);
                          return true;
                        });
  image.sync();
}

// Whether the log holds the line of the section's image where the section says
// it goes: written before the crash, whatever lines came after it.
bool logged(OutputFile& log, const RecordedImage& recorded) {
  const std::string line = logLine(fieldOf(recorded.name));
  std::string found(line.size(), '\0');
  return log.readAt(recorded.logPosition, found) == line.size() && found == line;
}

// Appends the line of the section's image at the place the section gives:
// what stands there was left by the crashed run's own append of that line,
// and is cut away first. Without that a recovery cut off after the line is
// flushed would leave it after the remains, where the next recovery does
// not look, and the image would be logged twice.
void logAtRecordedPlace(OutputFile& log, const RecordedImage& recorded, const std::string& line) {
  const std::uint64_t length = log.length();
  if (length > recorded.logPosition && length - recorded.logPosition <= line.size()) {
    std::string tail(length - recorded.logPosition, '\0');
    tail.resize(log.readAt(recorded.logPosition, tail));
    if (isCrashedAppend(tail, line)) log.truncate(recorded.logPosition);
  }
  log.write(line);
}

// Removes the record, which has served.
void removeRecord(FileSystem& files, ReadableFile& record) {
  FileId id = record.id();
  record.close();
  files.remove(kRecordName, id);
}

// The digest (hashesDigest) of the hashes of the sectors of `image` from
// `start` to `end`.
std::uint64_t digestOf(ReadableFile& image, std::uint64_t start, std::uint64_t end,
                       const std::string& name) {
  std::vector<std::uint32_t> hashes;
  hashes.reserve((end - start) / kSectorSize);
  std::vector<char> buffer(kRecoveryChunk);
  for (std::uint64_t offset = start; offset < end; offset += kRecoveryChunk) {
    std::span<char> chunk(buffer.data(), std::min<std::uint64_t>(kRecoveryChunk, end - offset));
    readWhole(image, offset, chunk, name);
    for (std::size_t s = 0; s < chunk.size(); s += kSectorSize) {
      hashes.push_back(sectorHash(chunk.subspan(s, kSectorSize)));
    }
  }
  return hashesDigest(hashes);
}

// Whether the segment after the sectors with hashes is as it was before the
// conversion began: its hashes match the digest the last piece carries.
// Only then were the pieces after it never flushed, rather than lost since.
bool nextSegmentAsItWas(ImageFile& image, const RecordedImage& recorded, RecordReader& record) {
  const std::uint64_t start = record.sectorsWithHashes() * kSectorSize;
  const std::uint64_t end =
      std::min(start + std::uint64_t{record.segmentSectors()} * kSectorSize, recorded.length);
  return digestOf(image, start, end, recorded.name) == record.nextDigest();
}

// Whether the first image page 0 names has its first segment as it was,
// so that a record with no whole piece was cut off before its first piece
// was flushed, not damaged since: gone, it has nothing to be mixed up.
bool firstSegmentAsItWas(FileSystem& files, const RecordReader::FirstImage& first) {
  if (first.name.empty()) return true;
  try {
    std::unique_ptr<ReadableFile> image = files.openToRead(first.name);
    if (!image) return true;
    const std::uint64_t end = std::min(std::uint64_t{first.segmentSectors} * kSectorSize,
                                       image->length() / kSectorSize * kSectorSize);
    const bool asItWas = digestOf(*image, 0, end, first.name) == first.digest;
    image->close();
    return asItWas;
  } catch (const Failure&) {
    return false;  // nothing shows it was not written
  }
}

// Whether the log holds a whole log line at `position`: the line of the
// image of a section overwritten by the next image's, which is written
// only once that line is on the disk.
bool holdsLineAt(OutputFile& log, std::uint64_t position) {
  std::string found(kLongestLogLine, '\0');
  found.resize(log.readAt(position, found));
  std::size_t end = found.find("\r\n");
  return end != std::string::npos && isLogLine(std::string_view(found).substr(0, end));
}

// The failure that ends the run for `why`, keeping the record: `record`
// is its file, `recorded` the image it is about when it is valid.
Failure failureOf(Refusal why, ReadableFile& record, const RecordedImage& recorded,
                  const ImageFindings& image) {
  const auto notTheImage = [&](NoteKind reason) {
    return failureDoing(FailureKind::pathFileAccessError, Operation::finishingConversion,
                        recorded.name)
        .withNote({reason});
  };
  const Failure damaged = failureDoing(FailureKind::deviceIoError, Operation::reading, kRecordName);
  switch (why) {
    case Refusal::anotherUsersRecord:
      return anotherUsersFileFailure(Operation::opening, kRecordName, record.ownerName());
    case Refusal::othersMayWrite:
      return failureDoing(FailureKind::permissionDenied, Operation::opening, kRecordName)
          .withNote({NoteKind::othersMayWrite});
    case Refusal::foreign:
      return refusalFailure(Operation::reading, kRecordName, NoteKind::foreignRecord);
    case Refusal::damaged:
      return damaged.withNote({NoteKind::damagedRecord});
    case Refusal::damagedAboutImage:
      return damaged.withNote({NoteKind::damagedRecord, recorded.name});
    case Refusal::locked:
      return failureDoing(FailureKind::permissionDenied, Operation::locking, recorded.name)
          .withNote({NoteKind::heldElsewhere});
    case Refusal::gone:
      return notTheImage(NoteKind::imageGone);
    case Refusal::notRegular:
      return notTheImage(NoteKind::imageNotRegular);
    case Refusal::anotherOwner:
      return notTheImage(NoteKind::imageOwnerChanged);
    case Refusal::otherLinks:
      return notTheImage(NoteKind::imageLinksChanged);
    case Refusal::otherLength:
      return notTheImage(NoteKind::imageLengthChanged);
    case Refusal::anotherFile:
      return notTheImage(NoteKind::imageReplaced);
    case Refusal::lostSector:
      return failureDoing(FailureKind::deviceIoError, Operation::finishingConversion, recorded.name)
          .withNote({NoteKind::sectorInNeitherOrder, {}, image.firstLost});
  }
  return damaged.withNote({NoteKind::damagedRecord});
}

// Looks at the image a valid record is about, through `image` (null when
// nothing stands at its name), which it locks when it can.
ImageFindings lookAt(ImageFile* image, const RecordedImage& recorded, RecordReader& record) {
  ImageFindings found;
  found.everyHash = record.sectorsWithHashes() == recorded.length / kSectorSize;
  found.present = image != nullptr;
  if (!image) return found;
  found.regular = image->isRegular();
  // What is no regular file can tell nothing more.
  if (!found.regular) return found;
  found.lockedElsewhere = !image->tryLock();
  found.sameOwner = image->owner() == recorded.owner;
  found.sameLinks = image->linkCount() == recorded.links;
  found.sameLength = image->length() == recorded.length;
  found.sameId = image->id() == recorded.id;
  if (found.lockedElsewhere || !found.sameLength) return found;
  survey(*image, recorded, record, found.everyHash ? SectorState::converted : SectorState::original,
         found);
  if (!found.everyHash) found.nextSegmentAsItWas = nextSegmentAsItWas(*image, recorded, record);
  return found;
}

// Puts the sectors with hashes back into the original order, to be
// converted afresh when the folder is examined, and removes the record.
void putBack(FileSystem& files, OutputFile& log, ImageFile& image, ReadableFile& recordFile,
             RecordReader& record, ImageReport& report) {
  const RecordedImage& recorded = record.image();
  const std::string field = fieldOf(recorded.name);
  putInOrder(image, recorded, record, SectorState::original);
  // A line at the recorded place is no run's (the conversion never got
  // that far): the image is logged once it is converted afresh.
  if (logged(log, recorded) && log.length() == recorded.logPosition + logLine(field).size()) {
    log.truncate(recorded.logPosition);
    log.sync();
  }
  image.close();
  removeRecord(files, recordFile);
  report.recovered(field, ImageReport::Recovered::putBack);
}

// Converts the sectors still in the original order, logs the image and
// removes the record.
void finish(FileSystem& files, OutputFile& log, ImageFile& image, ReadableFile& recordFile,
            RecordReader& record, ImageReport& report) {
  const RecordedImage& recorded = record.image();
  const std::string field = fieldOf(recorded.name);
  putInOrder(image, recorded, record, SectorState::converted);
  // Shown before the log names it, so that a report that fails leaves the
  // record for the next run.
  report.recovered(field, ImageReport::Recovered::finished);
  report.flush();
  logAtRecordedPlace(log, recorded, logLine(field));
  log.sync();
  // A log this run created has its name on the disk only with the folder's
  // entries: they go there before the record that stands for the line goes.
  files.syncDirectory();
  image.close();
  removeRecord(files, recordFile);
}

}  // namespace

void finishInterruptedConversion(FileSystem& files, OutputFile& log, ImageReport& report) {
  DeferredTermination holdSignals;
  std::unique_ptr<ReadableFile> recordFile = files.openToRead(kRecordName);
  if (!recordFile) return;
  RecoveryFindings found;
  found.ownedByUser = recordFile->ownedByRunningUser();
  found.othersMayWrite = recordFile->linkCount() != 1 || recordFile->writableByOthers();
  // Nothing of what another user's record says is looked at.
  RecordReader record(*recordFile);
  std::unique_ptr<ImageFile> image;
  if (found.ownedByUser && !found.othersMayWrite) {
    found.check = record.check();
    if (found.check == RecordReader::Check::unfinished) {
      found.firstSegmentAsItWas = firstSegmentAsItWas(files, record.firstImage());
    } else if (found.check == RecordReader::Check::overwritten) {
      found.lineAtLogPosition = holdsLineAt(log, record.logPosition());
    } else if (found.check == RecordReader::Check::valid) {
      // Never through a link: openToRewrite opens no link.
      image = files.openToRewrite(record.image().name);
      found.logged = logged(log, record.image());
      found.image = lookAt(image.get(), record.image(), record);
    }
  }
  const RecoveryStep step = decide(found);
  const RecordedImage& recorded = record.image();
  switch (step.action) {
    case RecoveryStep::Action::refuse:
      throw failureOf(step.refusal, *recordFile, recorded, found.image);
    case RecoveryStep::Action::removeUnfinished:
      removeRecord(files, *recordFile);
      report.recovered(kRecordName, ImageReport::Recovered::unfinishedRecordRemoved);
      return;
    case RecoveryStep::Action::removeLogged:
      log.sync();
      if (image) image->close();
      removeRecord(files, *recordFile);
      report.recovered(kRecordName, ImageReport::Recovered::loggedRecordRemoved);
      return;
    case RecoveryStep::Action::putBack:
      putBack(files, log, *image, *recordFile, record, report);
      return;
    case RecoveryStep::Action::finish:
      finish(files, log, *image, *recordFile, record, report);
      return;
  }
}

}  // namespace vortling
