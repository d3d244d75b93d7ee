#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "listing/own_file_names.h"
#include "platform/file_system.h"
#include "rom/record_format.h"
#include "rom/segment_plan.h"

namespace vortling {

// The recovery record: a file of the program's own that stands in the
// folder from before the first byte of the run's first converted image is
// rewritten until the run ends. For the image being converted it holds the
// key (sectorHash) of every 512-byte sector as it was, so that after a
// crash the next run can tell each sector's order and finish the job, or
// put the image back to be converted afresh.
//
// The durable steps of one conversion, each flushed (fdatasync) before the
// next begins:
//   0. the run's first image only: the record created, its block 0 written
//      and flushed, and the folder flushed, so that its name is durable;
//   1. the image's entry (its header, the keys of its first segment and
//      the digest of the second's) written over the record's entry, and
//      flushed; the image before it is converted and logged by then;
//   2. each segment rewritten only once its keys are durable: while a
//      segment is rewritten, the next one's keys (taken before) are written
//      with the digest of the keys of the one after it (taken then), and
//      flushed before the next segment's first write (requireKeysOnDisk
//      refuses any other order);
//   3. the image flushed;
//   4. the log line appended and flushed.
// The record is removed when the run ends.
//
// Its bytes, and what a crash can leave of them: rom/record_format.h.

// The run's recovery record, as the conversions write it. It is made by
// the first image's entry and stays open; each image's entry is written
// over the one before. Memory does not depend on the images' sizes.
class RecoveryRecord {
 public:
  // Its images are cut into segments by `plan`.
  explicit RecoveryRecord(FileSystem& files, SegmentPlan plan = defaultSegmentPlan())
      : files_(files), plan_(plan) {}
  // Closes the record and keeps it: only remove() takes it away.
  ~RecoveryRecord();
  RecoveryRecord(const RecoveryRecord&) = delete;
  RecoveryRecord& operator=(const RecoveryRecord&) = delete;

  // Writes the entry of `image` with the keys of its first sectors, a
  // piece of `segmentSectors` keys but for the last, and returns when they
  // are on the disk; `next` as for addKeys. The first entry creates the record
  // (failing when anything stands at its name) and puts its name on the
  // disk too.
  void beginImage(const RecordedImage& image, std::uint32_t segmentSectors,
                  std::span<const std::uint32_t> keys, std::uint64_t next);
  // Writes the keys of the image's next sectors after the entry's last
  // piece, and returns when they are on the disk. `next` is keysDigest of
  // the keys of the piece after them, 0 when there is none.
  void addKeys(std::span<const std::uint32_t> keys, std::uint64_t next);
  // Throws std::logic_error unless the keys of every sector of the image
  // before byte `end` are on the disk: a conversion asks before each write
  // of the image, so that a fault in its order of steps fails the
  // conversion (which puts the image back) instead of writing a sector no
  // record on the disk tells the state of.
  void requireKeysOnDisk(std::uint64_t end) const;
  // Removes the record, when there is one: every image it names is
  // converted and logged, or as it was.
  void remove();
  // Says that the image of the last entry is converted and its log line on
  // the disk: until the next entry the record stands for nothing left to do.
  void imageLogged() { imageLogged_ = true; }
  // Whether the record stands in the folder for an image that may not be
  // converted and logged: from beginImage until imageLogged or remove. A
  // failure that ends the run meanwhile leaves it for the next run.
  bool needed() const { return file_ != nullptr && !imageLogged_; }

  const SegmentPlan& plan() const { return plan_; }

 private:
  // Writes both copies of `piece` at position_, and flushes them.
  void writeTwice(const std::string& piece);

  FileSystem& files_;
  SegmentPlan plan_;
  std::unique_ptr<NewFile> file_;
  FileId id_;
  std::uint32_t entry_ = 0;     // the number of the entry being written
  std::uint32_t index_ = 0;     // of its last piece
  RecordedImage image_;         // its image
  std::uint64_t position_ = 0;  // where the entry's next piece goes
  // How many of its image's sectors, from the first, have their keys on
  // the disk; written by the thread that adds keys, read by the conversion.
  std::atomic<std::uint64_t> sectorsOnDisk_{0};
  std::string buffer_;
  bool imageLogged_ = false;  // the last entry's image is converted and logged
};

}  // namespace vortling
