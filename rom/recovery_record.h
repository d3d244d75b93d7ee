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
// hash (sectorHash) of every 512-byte sector as it was, so that after a
// crash the next run can tell each sector's order and either finish the
// conversion (every sector has its hash) or put the image back as it was,
// to be converted afresh (the hashes stop short of its end).
//
// The durable steps of one conversion, each flushed (fdatasync) before the
// next begins, and what a crash leaves durable while each is under way (the
// steps before it durable), with what the next run does with it
// (finishInterruptedConversion). This is the one statement of them;
// convertImage takes them.
//   0. The run's first image only: the record created, its page 0 (naming
//      that image and the digest of its first segment's hashes) written and
//      flushed, then the folder flushed, so that the record's name is
//      durable. A crash leaves the image untouched, and no record or one
//      with no whole piece (RecordReader::Check::unfinished): removed.
//   1. The image's section (its header, the hashes of its first segment and
//      the digest of the second's) written over the record's section, and
//      flushed; the image before it is converted and logged by then. A
//      crash leaves the image untouched, and the section's first piece whole
//      in a copy (dealt with as in step 2) or in neither: then a record
//      unfinished, or what is left of the earlier section, whose line the
//      log holds at the position its pieces carry; either is removed.
//   2. Each segment rewritten only once its hashes are durable: while a
//      segment is rewritten, the next one's hashes are written after the
//      section's last piece with the digest of the hashes of the one after
//      it, and flushed before the next segment's first write
//      (requireHashesOnDisk refuses any other order). HashesAhead takes
//      them: a reader thread reads the segments in order ahead of the
//      rewrite, a recorder thread writes and flushes the pieces, never more
//      than one segment beyond the one being rewritten.
//      Writeback of the image is started every 2 MiB. A crash leaves the
//      sectors with hashes in either order, some torn, and the sectors after
//      them original, the first segment of those matching the digest that
//      the section's last whole piece carries: when every sector has its hash
//      the image is finished (converted, flushed, logged), otherwise the
//      sectors with hashes are put back in the original order, flushed, and
//      the image is converted afresh; either way the record goes.
//   3. The image flushed. A crash leaves every sector with its hash, in
//      either order, some torn: the image is finished.
//   4. The log line appended at the record's log position, and flushed. A
//      crash leaves the image converted, and the line at that position
//      whole (the record is removed), or in part or not at all (the image
//      is finished: the line written there, what there was of it cut away
//      first).
//   5. The next image's section (step 1), or at the run's end the record
//      removed (not flushed). A crash leaves the image converted and
//      logged, and perhaps the record, whose image the log names: removed.
// A failure that is not a crash, before step 4, puts the image back and
// removes the record (convertImage); where putting it back fails, the
// record stays, and the next run finishes the image or puts it back as
// after a crash.
//
// Its bytes, and what a crash can leave of them: rom/record_format.h.

// The run's recovery record, as the conversions write it. It is made by
// the first image's section and stays open; each image's section is written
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

  // Writes the section of `image` with the hashes of its first sectors, a
  // piece of `segmentSectors` hashes but for the last, and returns when they
  // are on the disk; `next` as for addHashes. The first section creates the record
  // (failing when anything stands at its name) and puts its name on the
  // disk too.
  void beginImage(const RecordedImage& image, std::uint32_t segmentSectors,
                  std::span<const std::uint32_t> hashes, std::uint64_t next);
  // Writes the hashes of the image's next sectors after the section's last
  // piece, and returns when they are on the disk. `next` is hashesDigest of
  // the hashes of the piece after them, 0 when there is none.
  void addHashes(std::span<const std::uint32_t> hashes, std::uint64_t next);
  // Throws std::logic_error unless the hashes of every sector of the image
  // before byte `end` are on the disk: a conversion asks before each write
  // of the image, so that a fault in its order of steps fails the
  // conversion (which puts the image back) instead of writing a sector no
  // record on the disk tells the state of.
  void requireHashesOnDisk(std::uint64_t end) const;
  // Removes the record, when there is one: every image it names is
  // converted and logged, or as it was.
  void remove();
  // Says that the image of the last section is converted and its log line on
  // the disk: until the next section the record stands for nothing left to do.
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
  std::uint32_t section_ = 0;   // the number of the section being written
  std::uint32_t index_ = 0;     // of its last piece
  RecordedImage image_;         // its image
  std::uint64_t position_ = 0;  // where the section's next piece goes
  // How many of its image's sectors, from the first, have their hashes on
  // the disk; written by the thread that adds hashes, read by the conversion.
  std::atomic<std::uint64_t> sectorsOnDisk_{0};
  std::string buffer_;
  bool imageLogged_ = false;  // the last section's image is converted and logged
};

}  // namespace vortling
