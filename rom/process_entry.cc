#include "rom/process_entry.h"

#include <string>

#include "console/shown_name.h"
#include "rom/convert_image.h"

namespace vortling {

void printReport(Console& console, std::string_view field, std::string_view message) {
  std::string line = shownName(field);
  line += '\t';
  line += message;
  printLine(console, line);
}

void processEntry(const ListingEntry& entry, OutputFile& log, Console& console, FileSystem& files) {
  std::unique_ptr<ImageFile> image = files.openImage(entry.name);
  if (!image->created() && image->id() != entry.id) {
    // The name stands for another file (or a link to one) than the listing
    // named: someone changed the folder meanwhile. It is left alone.
    printReport(console, entry.field, ": Skipped (changed since the listing)");
    image->close();
    return;
  }
  // Bytes a short file lacks count as zero, which matches no signature.
  Signature head{};
  std::uint64_t length = 0;
  if (image->isRegular()) {
    image->readAt(0, head);
    length = image->length();
  }
  bool handled = false;
  if (head == kGoodOrder) {
    printReport(console, entry.field, ": Skipped (good N64 ROM)");
    handled = true;
  }
  if (head == kSwappedHalves && length % kBlockSize == 0) {
    printReport(console, entry.field, ": Flipping ROM Back...");
    convertImage(*image, length, entry, log, console, files);
    handled = true;
  }
  if (!handled) printReport(console, entry.field, ": Skipped (doesn't appear to be a N64 ROM)");
  image->close();
}

}  // namespace vortling
