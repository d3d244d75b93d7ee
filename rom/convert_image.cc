#include "rom/convert_image.h"

#include <algorithm>
#include <new>

#include "platform/failure.h"
#include "platform/termination.h"
#include "rom/chunk_buffer.h"
#include "rom/half_word_swap.h"
#include "rom/hashes_ahead.h"
#include "rom/image_format.h"
#include "rom/log_check.h"
#include "rom/read_whole.h"
#include "rom/recovery_record.h"
#include "rom/writeback_starter.h"

namespace vortling {
namespace {

// Bytes read, rearranged and written at a time: whole blocks, large enough
// that system calls cost little, small enough to stay in the CPU's cache.
// Measured from 64 KiB to 1 MiB: alike with the image in the page cache,
// larger ones faster when it must be read from the disk, 256 KiB within 5 %
// of the best both ways (bench/chunk_size.sh builds the program with others).
#ifndef VORTLING_CHUNK_KIB
#define VORTLING_CHUNK_KIB 256
#endif
constexpr std::size_t kConversionChunk = std::size_t{VORTLING_CHUNK_KIB} * 1024;
static_assert(kConversionChunk % kBlockSize == 0, "chunks of whole blocks");
// After each window is rewritten the system is asked to start writing
// it to the disk, so that the final flush has little left to wait for.
constexpr std::uint64_t kWritebackWindow = 2 << 20;
static_assert(kWritebackWindow % kConversionChunk == 0, "a window ends where a chunk ends");

// One image's conversion, from its record on the disk to its log line (see
// convertImage). It knows at every moment how far the image is rewritten,
// so that a failure before the log line can put it back.
class Conversion {
 public:
  Conversion(ImageFile& image, std::uint64_t length, const ListingEntry& entry,
             RecoveryRecord& record)
      : image_(image), length_(length), entry_(entry), record_(record) {}
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  void run(OutputFile& log, ImageReport& report);

 private:
  // Rewrites the image segment by segment, each once the record holds its
  // hashes, chunk by chunk, telling the report each chunk rewritten.
  void rewrite(std::uint64_t logPosition, ImageReport& report);
  // Rewrites the image's bytes before `end`, from where it stands.
  void rewriteUpTo(std::uint64_t end, WritebackStarter& writeback, ImageReport& report);
  // Rewrites the image back as it was and puts it on the disk.
  void restore();
  // Undoes the conversion after a failure before the log line: the image
  // put back and its record removed. Returns the note the failure gets:
  // that the image is as it was, or that it is left partly converted (the
  // record then stays, and the next run finishes the image or puts it
  // back). A file whose length changed meanwhile is not written at all:
  // writing past its new end would make it grow.
  Note putBack();
  // The failure of converting the image, of kind `kind`.
  Failure conversionFailure(FailureKind kind) const {
    return failureDoing(kind, Operation::converting, entry_.name);
  }

  ImageFile& image_;
  const std::uint64_t length_;
  const ListingEntry& entry_;
  RecoveryRecord& record_;
  ChunkBuffer buffer_{kConversionChunk};
  ChunkBuffer spare_{kConversionChunk};  // for putting things back
  // The first `converted_` bytes are in the good order. While `writing_`
  // is not zero, the chunk of that many bytes after them is being written
  // and may be partly on the file: buffer_ holds it rearranged.
  std::uint64_t converted_ = 0;
  std::size_t writing_ = 0;
};

void Conversion::run(OutputFile& log, ImageReport& report) {
  const std::uint64_t logPosition = log.length();
  // From the record's first byte until the log line is written, a failure
  // puts the image back.
  try {
    rewrite(logPosition, report);
    image_.sync();
    report.converted(entry_.field, terminationPending);
    // Rows held back are written now: a closed output still fails the
    // conversion before the log names it, and a termination signal held back
    // meanwhile finds nothing left unwritten.
    report.flush();
    log.write(logLine(entry_.field));
  } catch (const Failure& failure) {
    throw failure.withNote(putBack());
  } catch (const std::bad_alloc&) {
    throw conversionFailure(FailureKind::outOfMemory).withNote(putBack());
  } catch (const std::exception&) {
    throw conversionFailure(FailureKind::illegalFunctionCall).withNote(putBack());
  }
  // The line is on the disk before the record goes: a crash from here on
  // leaves the line, or the record that writes it again. The image is on
  // the disk already, so a failing flush leaves it converted, and the
  // record for the next run to log it.
  try {
    log.sync();
  } catch (const Failure& failure) {
    throw failure.withNote({NoteKind::convertedNotLogged});
  }
  record_.imageLogged();
  // The run ends with this image when a request to end it is held back:
  // the record has served, and is not left behind.
  if (terminationPending()) {
    try {
      record_.remove();
    } catch (const Failure&) {
      // The next run finds its image logged, and removes it.
    }
  }
}

void Conversion::rewrite(std::uint64_t logPosition, ImageReport& report) {
  // Their threads have ended before the image is flushed, and before the
  // image is put back when a failure leaves here.
  WritebackStarter writeback(image_);
  const std::uint64_t segment = record_.plan().segmentLength(length_, kConversionChunk);
  HashesAhead hashes(image_, entry_.name, record_, length_, segment);
  hashes.begin(RecordedImage{entry_.name, image_.id(), length_, image_.owner(), image_.linkCount(),
                             logPosition});
  while (converted_ < length_) {
    const std::uint64_t segmentEnd = std::min(converted_ + segment, length_);
    // A segment is written only once its hashes are on the disk.
    hashes.awaitOnDisk(segmentEnd);
    rewriteUpTo(segmentEnd, writeback, report);
  }
  writeback.finish();
}

void Conversion::rewriteUpTo(std::uint64_t end, WritebackStarter& writeback, ImageReport& report) {
  while (converted_ < end) {
    std::span<char> chunk =
        buffer_.span().first(std::min<std::uint64_t>(kConversionChunk, end - converted_));
    readWhole(image_, converted_, chunk, entry_.name);
    swapHalfWords(chunk);
    writing_ = chunk.size();
    record_.requireHashesOnDisk(converted_ + chunk.size());
    image_.writeAt(converted_, chunk);
    writing_ = 0;
    const std::uint64_t start = converted_;
    converted_ += chunk.size();
    if (converted_ % kWritebackWindow == 0) writeback.startUpTo(converted_);
    report.rewritten(entry_.field, start, converted_, length_, terminationPending);
  }
}

void Conversion::restore() {
  if (converted_ == 0 && writing_ == 0) return;  // not a byte written
  if (writing_ != 0) {
    // Rearranged again, the chunk being written is the bytes it replaced.
    std::span<char> original = buffer_.span().first(writing_);
    swapHalfWords(original);
    std::span<char> onDisk = spare_.span().first(writing_);
    readWhole(image_, converted_, onDisk, entry_.name);
    if (!std::equal(onDisk.begin(), onDisk.end(), original.begin())) {
      image_.writeAt(converted_, original);
    }
  }
  for (std::uint64_t offset = 0; offset < converted_; offset += kConversionChunk) {
    std::span<char> chunk =
        spare_.span().first(std::min<std::uint64_t>(kConversionChunk, converted_ - offset));
    readWhole(image_, offset, chunk, entry_.name);
    swapHalfWords(chunk);
    image_.writeAt(offset, chunk);
  }
  image_.sync();
}

Note Conversion::putBack() {
  try {
    if (image_.length() != length_) {
      return {NoteKind::lengthChangedMeanwhile};
    }
    restore();
  } catch (const Failure&) {
    return {NoteKind::leftPartlyConverted};
  }
  try {
    record_.remove();
  } catch (const Failure&) {
    // The next run finds the record of an image that is all in the
    // original order, and converts it.
  }
  // The report may have told it converted already: the failure says what
  // became of it.
  return {NoteKind::leftAsItWas, entry_.name};
}

}  // namespace

void convertImage(ImageFile& image, std::uint64_t length, const ListingEntry& entry,
                  OutputFile& log, RecoveryRecord& record, ImageReport& report) {
  DeferredTermination holdSignals;
  Conversion(image, length, entry, record).run(log, report);
}

}  // namespace vortling
