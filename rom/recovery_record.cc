#include "rom/recovery_record.h"

#include <stdexcept>

#include "platform/failure.h"

namespace vortling {

RecoveryRecord::~RecoveryRecord() {
  if (!file_) return;
  try {
    file_->close();
  } catch (const Failure&) {
    // Everything of it that matters was flushed when it was written.
  }
}

void RecoveryRecord::beginImage(const RecordedImage& image, std::uint32_t segmentSectors,
                                std::span<const std::uint32_t> hashes, std::uint64_t next) {
  if (!file_) {
    // Page 0 is on the disk, the record's name too, before any piece is
    // written: a record whose page 0 is lost while a piece stands was
    // damaged after it reached the disk. It names the run's first image
    // and the digest of its first segment's hashes, so that a record cut
    // back to it can be told from one whose first piece was never written.
    file_ = files_.createNew(kRecordName);
    id_ = file_->id();
    file_->writeAt(0, encodeFirstPage(image.name, segmentSectors, hashesDigest(hashes)));
    file_->sync();
    files_.syncDirectory();
  }
  ++section_;
  index_ = 0;
  sectorsOnDisk_ = 0;
  imageLogged_ = false;
  image_ = image;
  position_ = kRecordPage;
  writeTwice(encodePiece(section_, index_, image_, segmentSectors, hashes, next));
  sectorsOnDisk_ = hashes.size();
}

void RecoveryRecord::addHashes(std::span<const std::uint32_t> hashes, std::uint64_t next) {
  writeTwice(encodePiece(section_, ++index_, image_, 0, hashes, next));
  sectorsOnDisk_ += hashes.size();
}

void RecoveryRecord::requireHashesOnDisk(std::uint64_t end) const {
  if (end > sectorsOnDisk_ * kSectorSize) {
    throw std::logic_error("an image written before the hashes of its sectors were on the disk");
  }
}

void RecoveryRecord::writeTwice(const std::string& piece) {
  buffer_.clear();
  buffer_ += piece;
  buffer_ += piece;
  file_->writeAt(position_, buffer_);
  position_ += buffer_.size();
  buffer_.clear();
  file_->sync();
}

void RecoveryRecord::remove() {
  if (!file_) return;
  std::unique_ptr<NewFile> file = std::move(file_);
  file->close();
  files_.remove(kRecordName, id_);
}

}  // namespace vortling
