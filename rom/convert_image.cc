#include "rom/convert_image.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/failure.h"
#include "platform/termination.h"
#include "rom/half_word_swap.h"
#include "rom/process_entry.h"
#include "rom/progress.h"

namespace vortling {
namespace {

// Bytes read, rearranged and written at a time: whole blocks, large enough
// that system calls cost little, small enough to stay in the CPU's cache.
constexpr std::size_t kChunkSize = 64 * kBlockSize;

void readChunk(ImageFile& image, std::uint64_t offset, std::span<char> chunk,
               std::string_view name) {
  // The length was taken before the conversion; a file cut short meanwhile
  // cannot be converted whole.
  if (image.readAt(offset, chunk) != chunk.size()) throw errnoFailure(EIO, "reading", name);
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

}  // namespace

void convertImage(ImageFile& image, std::uint64_t length, const ListingEntry& entry,
                  OutputFile& log, Console& console) {
  DeferredTermination holdSignals;
  std::vector<char> buffer(kChunkSize);
  std::vector<char> spare(kChunkSize);  // for putting things back
  std::uint64_t converted = 0;          // bytes rewritten in the good order
  std::span<char> inFlight;             // the chunk being written, as it was
  try {
    while (converted < length) {
      std::span<char> chunk(buffer.data(), std::min<std::uint64_t>(kChunkSize, length - converted));
      readChunk(image, converted, chunk, entry.name);
      swapHalfWords(chunk);
      inFlight = chunk;
      image.writeAt(converted, chunk);
      inFlight = {};
      std::uint64_t start = converted;
      converted += chunk.size();
      for (std::uint64_t block = start; block < converted; block += kBlockSize) {
        if (showsProgress(block + 1))
          printProgress(console, progressRow(entry.field, permille(block + 1, length)));
      }
    }
    image.sync();
    printProgress(console, finalRow(entry.field));
    // Rows held back are written now: a closed output still fails the
    // conversion before the log names it, and a termination signal held back
    // meanwhile finds nothing left unwritten.
    console.flush();
    log.write(logLine(entry.field));
  } catch (const Failure& failure) {
    try {
      // The chunk in flight holds the rearranged bytes; rearranged again
      // they are the bytes it replaced.
      swapHalfWords(inFlight);
      restore(image, converted, inFlight, spare, entry.name);
    } catch (const Failure&) {
      throw failure.withNote("the file is left partly converted");
    }
    throw;
  }
}

}  // namespace vortling
