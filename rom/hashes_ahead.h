#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "rom/chunk_buffer.h"
#include "rom/recovery_record.h"

namespace vortling {

// Takes the recovery record's hashes (sectorHash) of an image's segments
// and puts them in the record, on the disk, ahead of the caller's rewrite:
// steps 1 and 2 of the durable steps of one conversion (rom/recovery_record.h).
// One reader thread reads the segments after the first in order, at most a
// few segments ahead of the record, and a recorder thread adds each
// segment's hashes to the record (RecoveryRecord::addHashes, which flushes)
// once the next one's are taken and the rewrite has reached the segment
// before it, so that neither waits for the other's reads or flushes. No
// segment may be written before awaitOnDisk says its hashes are on the
// disk, nor the record used meanwhile.
//
// Owned by one conversion, and made while termination signals are held
// back (DeferredTermination): its threads inherit that and never take such
// a signal. Where no thread can be started, the caller's waits do the
// work themselves.
class HashesAhead {
 public:
  // For an image of `length` bytes (whole sectors), cut into segments of
  // `segment` bytes (the last may be shorter), written to `record`. Starts
  // reading the second segment at once.
  HashesAhead(ReadableFile& image, const std::string& name, RecoveryRecord& record,
              std::uint64_t length, std::uint64_t segment);
  // Lets a read or a flush under way end, drops the rest and ends the
  // threads. Never throws.
  ~HashesAhead();
  HashesAhead(const HashesAhead&) = delete;
  HashesAhead& operator=(const HashesAhead&) = delete;

  // Takes the first segment's hashes here (a long one shared out among a
  // few threads), waits for the second's, and begins `image`'s section of
  // the record with them (RecoveryRecord::beginImage): when it returns, the
  // first segment may be written. Throws what reading or writing threw.
  void begin(const RecordedImage& image);
  // Says that the rewrite goes on to byte `end` (the end of a segment, or of
  // the image), and returns when the hashes of every sector before it are
  // in the record on the disk; throws what reading the image or writing the record
  // threw when that keeps them from getting there.
  void awaitOnDisk(std::uint64_t end);

  // Hashes `length` bytes of whole sectors of `image` from `offset`, shared
  // out among a few threads when long (the calling one among them); throws
  // the first failure. For takes outside a conversion (and its tests).
  static std::vector<std::uint32_t> takeShared(ReadableFile& image, const std::string& name,
                                               std::uint64_t offset, std::uint64_t length);

 private:
  std::uint64_t segmentCount() const { return (length_ + segment_ - 1) / segment_; }
  // The bytes of segment `s`.
  std::uint64_t offsetOf(std::uint64_t s) const { return s * segment_; }
  std::uint64_t lengthOf(std::uint64_t s) const;
  std::vector<std::uint32_t>& slotOf(std::uint64_t s) { return slots_[s % kSlots]; }
  // Whether the reader may take the next segment, and the recorder add one
  // to the record; with mutex_ held.
  bool mayRead() const;
  bool mayRecord() const;
  // One step of each: called with `lock` held, which they let go meanwhile.
  void readOne(std::unique_lock<std::mutex>& lock);
  void recordOne(std::unique_lock<std::mutex>& lock);
  // Waits, with `lock` held, until `done`, doing the steps of a thread that
  // could not be started; rethrows a failure that came first.
  template <typename Done>
  void waitUntil(std::unique_lock<std::mutex>& lock, Done done);
  // The threads' loops.
  void readAll();
  void recordAll();
  // Starts `loop` on `thread`, or leaves it for the caller's waits.
  template <typename Loop>
  void startThread(std::thread& thread, Loop loop);

  // Segments held at once: the one the recorder adds next, the one after it
  // and one being read; memory does not grow with the image.
  static constexpr std::uint64_t kSlots = 3;

  ReadableFile& image_;
  const std::string& name_;
  RecoveryRecord& record_;
  const std::uint64_t length_;
  const std::uint64_t segment_;
  std::vector<std::uint32_t> slots_[kSlots];
  ChunkBuffer buffer_;  // the reader's

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t read_ = 1;      // the segments before this are taken (the first by begin)
  std::uint64_t recorded_ = 0;  // and before this are in the record on the disk
  // The record holds no more segments than this: one beyond those the
  // rewrite has reached, so that a crash finds the hashes where it expects
  // them (rom/recovery_record.h, step 2).
  std::uint64_t allowed_ = 1;
  std::exception_ptr failure_;  // the first failure of either thread
  std::atomic<bool> stopping_{false};
  std::thread reader_;    // none when it could not be started
  std::thread recorder_;  // the same
};

}  // namespace vortling
