#include "rom/process_entry.h"

#include "report/image_report.h"
#include "rom/convert_image.h"
#include "rom/image_format.h"

namespace vortling {

void processEntry(const ListingEntry& entry, OutputFile& log, Console& console, FileSystem& files) {
  std::unique_ptr<ImageFile> image = files.openImage(entry.name);
  if (!image->created() && image->id() != entry.id) {
    // The name stands for another file (or a link to one) than the listing
    // named: someone changed the folder meanwhile. It is left alone.
    printReport(console, entry.field, kChangedSinceListing);
    image->close();
    return;
  }
  // Bytes a short file lacks count as zero, which matches no signature.
  Signature head{};
  if (image->isRegular()) image->readAt(0, head);
  // The length matters only for a swapped image, and is asked for only then:
  // a folder of many small files costs one system call less for each.
  std::uint64_t length = head == kSwappedHalves ? image->length() : 0;
  switch (classify(head, length)) {
    case ImageKind::good:
      printReport(console, entry.field, kGoodImage);
      break;
    case ImageKind::swapped:
      printReport(console, entry.field, kConverting);
      // A conversion takes long: whoever reads the output learns of it now,
      // not with the lines held back after it.
      console.flush();
      convertImage(*image, length, entry, log, console, files);
      break;
    case ImageKind::notAnImage:
      printReport(console, entry.field, kNotAnImage);
      break;
  }
  image->close();
}

}  // namespace vortling
