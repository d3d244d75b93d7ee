/*
 * Tells a file's kind by signature first, then length.
 */
#include "rom/image_format.h"

namespace vortling {

ImageKind classify(const Signature& head, std::uint64_t length) {
  if (head == kGoodOrder) return ImageKind::good;
  // 1536 bytes leave 512 over: notAnImage.
  if (head == kSwappedHalves && length % kBlockSize == 0) return ImageKind::swapped;
  return ImageKind::notAnImage;
}

}  // namespace vortling
