#include "rom/process_entry.h"

#include "platform/failure.h"
#include "rom/convert_image.h"
#include "rom/image_format.h"

namespace vortling {

void processEntry(const ListingEntry& entry, OutputFile& log, RecoveryRecord& record,
                  ImageReport& report, FileSystem& files) {
  std::unique_ptr<ImageFile> image = files.openImage(entry.name);
  if (!image->created() && image->id() != entry.id) {
    // The name stands for another file (or a link to one) than the listing
    // named: someone changed the folder meanwhile. It is left alone.
    report.examined(entry.field, ImageReport::Found::changedSinceListing);
    image->close();
    return;
  }
  // Locked while it is examined and converted, so that no other run, in
  // this folder or another that names the same file, writes it meanwhile.
  if (image->isRegular() && !image->tryLock()) {
    throw failureDoing(FailureKind::permissionDenied, Operation::locking, entry.name)
        .withNote({NoteKind::heldElsewhere});
  }
  // Bytes a short file lacks count as zero, which matches no signature.
  Signature head{};
  if (image->isRegular()) image->readAt(0, head);
  // The length matters only for a swapped image, and is asked for only then:
  // a folder of many small files costs one system call less for each.
  std::uint64_t length = head == kSwappedHalves ? image->length() : 0;
  switch (classify(head, length)) {
    case ImageKind::good:
      report.examined(entry.field, ImageReport::Found::goodImage);
      break;
    case ImageKind::swapped:
      report.examined(entry.field, ImageReport::Found::swappedImage);
      // A conversion takes long: whoever reads the output learns of it now,
      // not with the lines held back after it.
      report.flush();
      convertImage(*image, length, entry, log, record, report);
      break;
    case ImageKind::notAnImage:
      report.examined(entry.field, ImageReport::Found::notAnImage);
      break;
  }
  image->close();
}

}  // namespace vortling
