#include "rom/finish_interrupted.h"

#include <algorithm>
#include <vector>

#include "listing/listing_format.h"
#include "platform/failure.h"
#include "platform/termination.h"
#include "rom/half_word_swap.h"
#include "rom/image_report.h"
#include "rom/recovery_record.h"

namespace vortling {
namespace {

constexpr std::size_t kChunkSize = 128 * kSectorSize;
const std::string kRecord(kRecordName);

struct Survey {
  std::uint64_t consistent = 0;  // sectors in one of the two orders
  std::uint64_t neither = 0;
  std::uint64_t firstNeither = 0;  // byte offset of the first such sector
};

// Calls `visit(sector, key)` for every sector of `image`, in order, a chunk
// at a time; `visit` may change the sector, and a changed chunk is written
// back.
template <typename Visit>
void forEachSector(ImageFile& image, const RecordedImage& recorded, RecordReader& record,
                   Visit visit) {
  std::vector<char> buffer(kChunkSize);
  record.rewind();
  for (std::uint64_t offset = 0; offset < recorded.length; offset += kChunkSize) {
    std::span<char> chunk(buffer.data(),
                          std::min<std::uint64_t>(kChunkSize, recorded.length - offset));
    if (image.readAt(offset, chunk) != chunk.size()) {
      throw errnoFailure(EIO, "reading", recorded.name);
    }
    bool changed = false;
    for (std::size_t s = 0; s < chunk.size(); s += kSectorSize) {
      changed |= visit(offset + s, chunk.subspan(s, kSectorSize), record.next());
    }
    if (changed) image.writeAt(offset, chunk);
  }
}

Survey survey(ImageFile& image, const RecordedImage& recorded, RecordReader& record) {
  Survey result;
  forEachSector(image, recorded, record,
                [&](std::uint64_t at, std::span<char> sector, const SectorKey& key) {
                  switch (stateOf(sector, key)) {
                    case SectorState::original:
                    case SectorState::converted:
                      ++result.consistent;
                      break;
                    case SectorState::neither:
                      if (result.neither++ == 0) result.firstNeither = at;
                      break;
                    case SectorState::same:
                      break;
                  }
                  return false;
                });
  return result;
}

void rollForward(ImageFile& image, const RecordedImage& recorded, RecordReader& record) {
  forEachSector(image, recorded, record,
                [](std::uint64_t, std::span<char> sector, const SectorKey& key) {
                  if (stateOf(sector, key) != SectorState::original) return false;
                  swapHalfWords(sector);
                  return true;
                });
  image.sync();
}

void dismiss(std::unique_ptr<ImageFile> recordFile, FileSystem& files, Console& console,
             std::string_view why) {
  FileId id = recordFile->id();
  recordFile->close();
  files.remove(kRecord, id);
  printReport(console, kRecord, why);
}

// Whether the log's last line is `line`. The log is small: one line for
// each conversion.
bool endsWith(OutputFile& log, std::string_view line) {
  std::string text;
  char chunk[4096];
  while (std::size_t n = log.readAt(text.size(), chunk)) text.append(chunk, n);
  return text.ends_with(line);
}

}  // namespace

void finishInterruptedConversion(FileSystem& files, OutputFile& log, Console& console) {
  std::unique_ptr<ImageFile> recordFile = files.openToRead(kRecord);
  if (!recordFile) return;
  // In a folder others may write to, a record of someone else's could be
  // placed there to steer what the program rewrites.
  if (!recordFile->ownedByRunningUser()) {
    throw errnoFailure(EACCES, "opening", kRecord).withNote("it belongs to another user");
  }
  DeferredTermination holdSignals;
  RecordReader record(*recordFile);
  switch (record.check()) {
    case RecordReader::Check::foreign:
      throw Failure("Path/File access error",
                    "while reading \"" + kRecord + "\" - it is no recovery record of this program");
    case RecordReader::Check::cutShort:
      dismiss(std::move(recordFile), files, console,
              ": Removed (cut short by a crash; no image was changed)");
      return;
    case RecordReader::Check::valid:
      break;
  }
  const RecordedImage& recorded = record.image();
  std::unique_ptr<ImageFile> image = files.openToRewrite(recorded.name);
  const std::string gone = ": Removed (" + recorded.name + " is gone or is another file now)";
  if (!image || !image->isRegular() || image->length() != recorded.length) {
    dismiss(std::move(recordFile), files, console, gone);
    return;
  }
  Survey found = survey(*image, recorded, record);
  if (found.neither > 0) {
    // A card mounted again gives its files new device and inode numbers, so
    // another number alone does not make another file; mostly sectors in
    // neither order do (another image shares the signature, and a few
    // sectors by chance). The same file, or a few such sectors, mean a
    // sector torn inside.
    if (image->id() != recorded.id && found.neither > found.consistent) {
      dismiss(std::move(recordFile), files, console, gone);
      return;
    }
    throw Failure("Device I/O error", "while finishing the conversion of \"" + recorded.name +
                                          "\" - the sector at byte " +
                                          std::to_string(found.firstNeither) +
                                          " is in neither order; " + kRecord + " is kept");
  }
  std::string field = fieldOf(recorded.name);
  printReport(console, field, kConverting);
  rollForward(*image, recorded, record);
  printProgress(console, finalRow(field));
  console.flush();
  std::string line = logLine(field);
  if (!endsWith(log, line)) {
    log.write(line);
    log.sync();
  }
  image->close();
  FileId recordId = recordFile->id();
  recordFile->close();
  files.remove(kRecord, recordId);
}

}  // namespace vortling
