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

namespace vortling {
namespace {

// The recovery reads and rewrites an image this much at a time.
constexpr std::size_t kRecoveryChunk = 128 * kSectorSize;
// Longer than a log line for the longest name any file system gives.
constexpr std::size_t kLongestLogLine = 4096 + 64;

struct Survey {
  std::uint64_t neither = 0;    // sectors in neither order, rebuilt or not
  std::uint64_t lost = 0;       // of those, the ones no tear explains
  std::uint64_t firstLost = 0;  // byte offset of the first such sector
};

// Calls `visit(offset, sector, hash)` for every sector of `image` that has
// its key in the record, in order, a chunk at a time; `visit` may change
// the sector, and a changed chunk is written back.
template <typename Visit>
void forEachSectorWithKey(ImageFile& image, const RecordedImage& recorded, RecordReader& record,
                          Visit visit) {
  std::vector<char> buffer(kRecoveryChunk);
  record.rewind();
  const std::uint64_t end = record.sectorsWithKeys() * kSectorSize;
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

// How the sectors with keys stand, for a recovery that puts them in the
// order `wanted`.
Survey survey(ImageFile& image, const RecordedImage& recorded, RecordReader& record,
              SectorState wanted) {
  Survey result;
  forEachSectorWithKey(image, recorded, record,
                       [&](std::uint64_t at, std::span<char> sector, std::uint32_t hash) {
                         if (stateOf(sector, hash) != SectorState::neither) return false;
                         ++result.neither;
                         std::array<char, kSectorSize> copy;
                         std::copy(sector.begin(), sector.end(), copy.begin());
                         if (!rebuildTorn(copy, hash, wanted) && result.lost++ == 0) {
                           result.firstLost = at;
                         }
                         return false;
                       });
  return result;
}

// Puts every sector with its key into the order `wanted`: a sector in the
// other order is rearranged, a torn one rebuilt. Every sector it writes has
// its key, so that a crash meanwhile leaves a record that still tells each
// sector's state.
void putInOrder(ImageFile& image, const RecordedImage& recorded, RecordReader& record,
                SectorState wanted) {
  forEachSectorWithKey(
      image, recorded, record, [&](std::uint64_t at, std::span<char> sector, std::uint32_t hash) {
        SectorState state = stateOf(sector, hash);
        if (state == wanted) return false;
        // The survey found every torn sector could be rebuilt; only a change
        // made since then stops that.
        if (state == SectorState::neither && !rebuildTorn(sector, hash, wanted)) {
          throw Failure(FailureKind::deviceIoError, "while finishing the conversion of \"" +
                                                        recorded.name + "\" - the sector at byte " +
                                                        std::to_string(at) + " changed; " +
                                                        kRecordName + " is kept");
        }
        if (state != SectorState::neither) swapHalfWords(sector);
        return true;
      });
  image.sync();
}

// The failure that ends the run when the recorded name is not the image
// the record is about, or may not be: the record stays for the user to
// decide (see the README).
Failure notTheImage(const std::string& name, std::string_view why) {
  return Failure(FailureKind::pathFileAccessError,
                 "while finishing the conversion of \"" + name + "\" - " + std::string(why) +
                     "; it may be left partly converted, and " + kRecordName + " is kept");
}

// Whether every sector of `image` has its key and is in the converted
// order: what a logged image's sectors are, whatever its log says.
bool convertedAsRecorded(ImageFile& image, const RecordedImage& recorded, RecordReader& record) {
  if (!image.isRegular() || image.length() != recorded.length ||
      record.sectorsWithKeys() != recorded.length / kSectorSize) {
    return false;
  }
  bool converted = true;
  forEachSectorWithKey(image, recorded, record,
                       [&](std::uint64_t, std::span<char> sector, std::uint32_t hash) {
                         // Converted back, it is the original the key was taken of.
                         std::array<char, kSectorSize> back;
                         std::copy(sector.begin(), sector.end(), back.begin());
                         swapHalfWords(back);
                         converted = converted && stateOf(back, hash) == SectorState::original;
                         return false;
                       });
  return converted;
}

// Whether the log holds the line of the entry's image where the entry says
// it goes: written before the crash, whatever lines came after it.
bool logged(OutputFile& log, const RecordedImage& entry) {
  const std::string line = logLine(fieldOf(entry.name));
  std::string found(line.size(), '\0');
  return log.readAt(entry.logPosition, found) == line.size() && found == line;
}

// Appends the line of the entry's image at the place the entry gives:
// what stands there was left by the crashed run's own append of that line,
// and is cut away first. Without that a recovery cut off after the line is
// flushed would leave it after the remains, where the next recovery does
// not look, and the image would be logged twice.
void logAtRecordedPlace(OutputFile& log, const RecordedImage& entry, const std::string& line) {
  const std::uint64_t length = log.length();
  if (length > entry.logPosition && length - entry.logPosition <= line.size()) {
    std::string tail(length - entry.logPosition, '\0');
    tail.resize(log.readAt(entry.logPosition, tail));
    if (isCrashedAppend(tail, line)) log.truncate(entry.logPosition);
  }
  log.write(line);
}

// Removes the record, which has served.
void removeRecord(FileSystem& files, ReadableFile& record) {
  FileId id = record.id();
  record.close();
  files.remove(kRecordName, id);
}

// The digest (keysDigest) of the keys of the sectors of `image` from
// `start` to `end`.
std::uint64_t digestOf(ReadableFile& image, std::uint64_t start, std::uint64_t end,
                       const std::string& name) {
  std::vector<std::uint32_t> keys;
  keys.reserve((end - start) / kSectorSize);
  std::vector<char> buffer(kRecoveryChunk);
  for (std::uint64_t offset = start; offset < end; offset += kRecoveryChunk) {
    std::span<char> chunk(buffer.data(), std::min<std::uint64_t>(kRecoveryChunk, end - offset));
    readWhole(image, offset, chunk, name);
    for (std::size_t s = 0; s < chunk.size(); s += kSectorSize) {
      keys.push_back(sectorHash(chunk.subspan(s, kSectorSize)));
    }
  }
  return keysDigest(keys);
}

// Whether the segment after the sectors with keys is as it was before the
// conversion began: its keys match the digest the last piece carries.
// Only then were the pieces after it never flushed, rather than lost since.
bool nextSegmentAsItWas(ImageFile& image, const RecordedImage& recorded, RecordReader& record) {
  const std::uint64_t start = record.sectorsWithKeys() * kSectorSize;
  const std::uint64_t end =
      std::min(start + std::uint64_t{record.segmentSectors()} * kSectorSize, recorded.length);
  return digestOf(image, start, end, recorded.name) == record.nextDigest();
}

// Whether the first image block 0 names has its first segment as it was,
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
// image of an entry overwritten by the next image's, which is written
// only once that line is on the disk.
bool holdsLineAt(OutputFile& log, std::uint64_t position) {
  std::string found(kLongestLogLine, '\0');
  found.resize(log.readAt(position, found));
  std::size_t end = found.find("\r\n");
  return end != std::string::npos && isLogLine(std::string_view(found).substr(0, end));
}

// The failure that ends the run when the record was damaged after it
// reached the disk: what it names may be partly converted.
Failure damagedRecord(std::string_view what) {
  return Failure(FailureKind::deviceIoError,
                 "while reading \"" + kRecordName + "\" - it is damaged; " + std::string(what) +
                     " may be left partly converted, and " + kRecordName + " is kept");
}

}  // namespace

void finishInterruptedConversion(FileSystem& files, OutputFile& log, ImageReport& report) {
  DeferredTermination holdSignals;
  std::unique_ptr<ReadableFile> recordFile = files.openToRead(kRecordName);
  if (!recordFile) return;
  // In a folder others may write to, a record of someone else's, or one
  // someone else could have written, could be placed there to steer what
  // the program rewrites.
  if (!recordFile->ownedByRunningUser()) {
    throw anotherUsersFileFailure("opening", kRecordName, recordFile->ownerName());
  }
  if (recordFile->linkCount() != 1 || recordFile->writableByOthers()) {
    throw failureDoing(FailureKind::permissionDenied, "opening", kRecordName)
        .withNote(recordOthersMayWriteNote(kRecordName));
  }
  RecordReader record(*recordFile);
  const RecordReader::Check check = record.check();
  switch (check) {
    case RecordReader::Check::foreign:
      throw Failure(
          FailureKind::pathFileAccessError,
          "while reading \"" + kRecordName + "\" - it is no recovery record of this program");
    case RecordReader::Check::damaged:
      // A record of another version, or one damaged after it reached the
      // disk: the conversion it was about may have begun.
      throw damagedRecord("an image");
    case RecordReader::Check::unfinished:
    case RecordReader::Check::overwritten:
      // Removed only where what stands there shows that no image byte was
      // written since the record's newest piece was begun.
      if (check == RecordReader::Check::unfinished
              ? !firstSegmentAsItWas(files, record.firstImage())
              : !holdsLineAt(log, record.logPosition())) {
        throw damagedRecord("an image");
      }
      removeRecord(files, *recordFile);
      report.recovered(kRecordName, ImageReport::Recovered::unfinishedRecordRemoved);
      return;
    case RecordReader::Check::valid:
      break;
  }
  const RecordedImage& recorded = record.image();
  // Never through a link, and only into the very file the record is about:
  // its owner, its number of names and its length as recorded. Locked, so
  // that no other run reaches it meanwhile, by whatever name.
  std::unique_ptr<ImageFile> image = files.openToRewrite(recorded.name);
  if (image && image->isRegular() && !image->tryLock()) {
    throw failureDoing(FailureKind::permissionDenied, "locking", recorded.name)
        .withNote(kHeldByAnotherProcessNote);
  }
  // The log's word alone is not taken where the image can show it: anyone
  // who may write the log could have put the line there.
  if (logged(log, recorded) && (!image || convertedAsRecorded(*image, recorded, record))) {
    // The record's image was converted and logged before the run that made
    // the record ended: nothing is left to do.
    log.sync();
    if (image) image->close();
    removeRecord(files, *recordFile);
    report.recovered(kRecordName, ImageReport::Recovered::loggedRecordRemoved);
    return;
  }
  if (!image) throw notTheImage(recorded.name, "it is gone");
  if (!image->isRegular()) {
    throw notTheImage(recorded.name, "it is a symbolic link or not a regular file now");
  }
  if (image->owner() != recorded.owner) {
    throw notTheImage(recorded.name, "it belongs to another user now");
  }
  if (image->linkCount() != recorded.links) {
    throw notTheImage(recorded.name, "it has another number of names (hard links) now");
  }
  if (image->length() != recorded.length) throw notTheImage(recorded.name, "its length changed");
  // Some sectors may have no key: they were never written, but cannot be
  // told from converted ones either. Then the sectors with keys are put
  // back into the original order, and the image is converted afresh when
  // the folder is examined. Either way only sectors with keys are written,
  // so that a crash meanwhile leaves a record that still holds.
  const bool everyKey = record.sectorsWithKeys() == recorded.length / kSectorSize;
  const SectorState wanted = everyKey ? SectorState::converted : SectorState::original;
  Survey found = survey(*image, recorded, record, wanted);
  // A card mounted again gives its files new device and inode numbers:
  // then only a file whose every sector is as recorded is the image.
  if (image->id() != recorded.id && found.neither > 0) {
    throw notTheImage(recorded.name, "it is another file now, or damaged");
  }
  if (found.lost > 0) {
    throw Failure(FailureKind::deviceIoError,
                  "while finishing the conversion of \"" + recorded.name +
                      "\" - the sector at byte " + std::to_string(found.firstLost) +
                      " is in neither order; " + kRecordName + " is kept");
  }
  const std::string field = fieldOf(recorded.name);
  if (!everyKey) {
    // The image is converted afresh only when the sectors without keys
    // are known never to have been written.
    if (!nextSegmentAsItWas(*image, recorded, record)) {
      throw damagedRecord("\"" + recorded.name + "\"");
    }
    putInOrder(*image, recorded, record, wanted);
    // A line at the recorded place is no run's (the conversion never got
    // that far): the image is logged once it is converted afresh.
    if (logged(log, recorded) && log.length() == recorded.logPosition + logLine(field).size()) {
      log.truncate(recorded.logPosition);
      log.sync();
    }
    image->close();
    removeRecord(files, *recordFile);
    report.recovered(field, ImageReport::Recovered::putBack);
    return;
  }
  putInOrder(*image, recorded, record, wanted);
  // Shown before the log names it, so that a report that fails leaves the
  // record for the next run.
  report.recovered(field, ImageReport::Recovered::finished);
  report.flush();
  logAtRecordedPlace(log, recorded, logLine(field));
  log.sync();
  // A log this run created has its name on the disk only with the folder's
  // entries: they go there before the record that stands for the line goes.
  files.syncDirectory();
  image->close();
  removeRecord(files, *recordFile);
}

}  // namespace vortling
