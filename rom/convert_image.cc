#include "rom/convert_image.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>

#include "platform/failure.h"
#include "platform/termination.h"
#include "rom/half_word_swap.h"
#include "rom/image_format.h"
#include "rom/image_report.h"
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
constexpr std::size_t kChunkSize = std::size_t{VORTLING_CHUNK_KIB} * 1024;
static_assert(kChunkSize % kBlockSize == 0, "chunks of whole blocks");
// After each such stretch is rewritten the system is asked to start writing
// it to the disk, so that the final flush has little left to wait for.
constexpr std::uint64_t kWritebackWindow = 2 << 20;
static_assert(kWritebackWindow % kChunkSize == 0, "a window ends where a chunk ends");

// A chunk buffer at a page boundary: copies to and from the page cache run
// faster from there than from wherever the allocator would put it.
class ChunkBuffer {
 public:
  ChunkBuffer() : data_(new (kAlignment) char[kChunkSize]) {}
  std::span<char> span() { return {data_.get(), kChunkSize}; }

 private:
  static constexpr std::align_val_t kAlignment{4096};
  struct Delete {
    void operator()(char* p) const { ::operator delete[](p, kAlignment); }
  };
  std::unique_ptr<char[], Delete> data_;
};

void readChunk(ImageFile& image, std::uint64_t offset, std::span<char> chunk,
               std::string_view name) {
  // The length was taken before the conversion; a file cut short meanwhile
  // cannot be converted whole.
  if (image.readAt(offset, chunk) != chunk.size()) throw errnoFailure(EIO, "reading", name);
}

// Writes the recovery record of `image` and puts it on the disk, name and
// all (see rom/recovery_record.h for the steps); returns which file it is.
// A record left unfinished by a failure is removed again.
FileId writeRecord(ImageFile& image, std::uint64_t length, const ListingEntry& entry,
                   std::uint64_t logPosition, FileSystem& files, std::span<char> buffer) {
  const std::string temporary(kTemporaryRecordName);
  std::unique_ptr<OutputFile> file = files.createNew(temporary);
  const FileId id = file->id();
  bool renamed = false;
  try {
    RecordWriter record(*file, RecordedImage{entry.name, image.id(), length, image.owner(),
                                             image.linkCount(), logPosition});
    for (std::uint64_t offset = 0; offset < length; offset += buffer.size()) {
      std::span<char> chunk = buffer.first(std::min<std::uint64_t>(buffer.size(), length - offset));
      readChunk(image, offset, chunk, entry.name);
      record.addSectors(chunk);
    }
    record.finish();
    file->sync();
    file->close();
    files.renameNew(temporary, std::string(kRecordName), id);
    renamed = true;
    files.syncDirectory();
  } catch (...) {
    file.reset();
    try {
      files.remove(renamed ? std::string(kRecordName) : temporary, id);
    } catch (const Failure&) {
      // The next run finds a temporary record and removes it, or a record
      // of an image all in the original order, and converts it.
    }
    throw;
  }
  return id;
}

// Puts the image back as it was: `converted` bytes from the start are in
// the good order, and the chunk at `converted` (`original`, possibly empty)
// may be partly written.
void restore(ImageFile& image, std::uint64_t converted, std::span<const char> original,
             std::span<char> buffer, std::string_view name) {
  if (!original.empty()) {
    std::span<char> onDisk = buffer.first(original.size());
    readChunk(image, converted, onDisk, name);
    if (!std::equal(onDisk.begin(), onDisk.end(), original.begin())) {
      image.writeAt(converted, original);
    }
  }
  for (std::uint64_t offset = 0; offset < converted; offset += kChunkSize) {
    std::span<char> chunk = buffer.first(std::min<std::uint64_t>(kChunkSize, converted - offset));
    readChunk(image, offset, chunk, name);
    swapHalfWords(chunk);
    image.writeAt(offset, chunk);
  }
  image.sync();
}

// Restores the image after a failure and removes its record. Returns what
// the failure report must add when the image could not be put back (the
// record then stays, and the next run finishes the conversion), or nothing.
// A file whose length changed meanwhile is not written at all: writing
// past its new end would make it grow.
std::string_view putBack(ImageFile& image, std::uint64_t length, std::uint64_t converted,
                         std::span<const char> original, std::span<char> buffer,
                         std::string_view name, FileSystem& files, FileId record) {
  try {
    if (image.length() != length) {
      return "its length changed during the conversion; it is left partly converted";
    }
    restore(image, converted, original, buffer, name);
  } catch (const Failure&) {
    return "the file is left partly converted";
  }
  try {
    files.remove(std::string(kRecordName), record);
  } catch (const Failure&) {
    // The next run finds the record of an image that is all in the
    // original order, and converts it.
  }
  return {};
}

// The failure that `error` stands for.
Failure describe(std::exception_ptr error, std::string_view name) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    return Failure(FailureKind::outOfMemory, "while converting \"" + std::string(name) + "\"");
  } catch (...) {
    return Failure(FailureKind::illegalFunctionCall,
                   "while converting \"" + std::string(name) + "\"");
  }
}

}  // namespace

void convertImage(ImageFile& image, std::uint64_t length, const ListingEntry& entry,
                  OutputFile& log, Console& console, FileSystem& files) {
  DeferredTermination holdSignals;
  ChunkBuffer chunkBuffer;
  ChunkBuffer spareBuffer;  // for putting things back
  std::span<char> buffer = chunkBuffer.span();
  std::span<char> spare = spareBuffer.span();
  const FileId record = writeRecord(image, length, entry, log.length(), files, buffer);
  ProgressRows rows(entry.field);
  std::uint64_t converted = 0;  // bytes rewritten in the good order
  std::span<char> inFlight;     // the chunk being written, as it was
  try {
    {
      // Its thread has ended before the image is flushed, and before the
      // image is put back when a failure leaves this block.
      WritebackStarter writeback(image);
      while (converted < length) {
        std::span<char> chunk =
            buffer.first(std::min<std::uint64_t>(kChunkSize, length - converted));
        readChunk(image, converted, chunk, entry.name);
        swapHalfWords(chunk);
        inFlight = chunk;
        image.writeAt(converted, chunk);
        inFlight = {};
        std::uint64_t start = converted;
        converted += chunk.size();
        if (converted % kWritebackWindow == 0) writeback.startUpTo(converted);
        for (std::uint64_t block = start; block < converted; block += kBlockSize) {
          if (showsProgress(block + 1))
            printProgress(console, rows.progress(permille(block + 1, length)));
        }
      }
      writeback.finish();
    }
    image.sync();
    printProgress(console, rows.final());
    // Rows held back are written now: a closed output still fails the
    // conversion before the log names it, and a termination signal held back
    // meanwhile finds nothing left unwritten.
    console.flush();
    log.write(logLine(entry.field));
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    // The chunk in flight holds the rearranged bytes; rearranged again they
    // are the bytes it replaced.
    swapHalfWords(inFlight);
    std::string_view note =
        putBack(image, length, converted, inFlight, spare, entry.name, files, record);
    if (!note.empty()) throw describe(error, entry.name).withNote(note);
    // Its row may already show 100.0%: the report says what became of it.
    throw describe(error, entry.name)
        .withNote("\"" + entry.name + "\" is left as it was, not converted");
  }
  // The line is on the disk before the record goes: a crash from here on
  // leaves the line, or the record that writes it again. The image is on
  // the disk already, so a failing flush leaves it converted, and the
  // record for the next run to log it.
  try {
    log.sync();
  } catch (const Failure& failure) {
    throw failure.withNote("the image is converted, and vortling.rec is kept to log it");
  }
  // Converted and logged: the record has served. Should the removal not
  // reach the disk, the next run finds the image converted and logged.
  files.remove(std::string(kRecordName), record);
}

}  // namespace vortling
