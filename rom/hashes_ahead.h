#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "rom/chunk_buffer.h"
#include "rom/recovery_record.h"

namespace vortling {

// Takes the recovery record's hashes (sectorHash) of an image's segments and
// puts them in the record, on the disk, from a thread of its own, while the
// caller rewrites a segment: step 2 of the durable steps of one conversion
// (rom/recovery_record.h). No segment whose hashes are taken may be written
// meanwhile, since its hashes are of the original bytes, nor the record used.
//
// Owned by one conversion, and made while termination signals are held
// back (DeferredTermination): its thread inherits that and never takes such
// a signal. Where no thread can be started, start() does the work itself.
class HashesAhead {
 public:
  HashesAhead(ReadableFile& image, const std::string& name);
  // Waits for a segment under way, dropping what it found. Never throws.
  ~HashesAhead();
  HashesAhead(const HashesAhead&) = delete;
  HashesAhead& operator=(const HashesAhead&) = delete;

  // Takes the hashes of the whole sectors of `length` bytes from `offset`
  // while the caller waits, and returns them: the first segment's, before
  // anything is written. Here and in start(), a long segment is shared out
  // among a few threads.
  const std::vector<std::uint32_t>& takeHere(std::uint64_t offset, std::uint64_t length);
  // Takes the hashes of the whole sectors of `length` bytes from `offset`
  // while the caller waits, and holds them for the next start(); returns
  // their digest. The second segment's, before anything is written.
  std::uint64_t takeAhead(std::uint64_t offset, std::uint64_t length);
  // Starts taking the hashes of the whole sectors of `length` bytes from
  // `offset` (none when 0), then adds the hashes held to `record`
  // (RecoveryRecord::addHashes) with their digest, and holds them instead;
  // the segment started before must have been finished.
  void start(std::uint64_t offset, std::uint64_t length, RecoveryRecord& record);
  // Waits until the segment started last is in the record, on the disk;
  // throws what reading it or writing the record threw.
  void finish();

 private:
  // Takes the hashes into `hashes`, or the first failure into failure_.
  void take(std::uint64_t offset, std::uint64_t length, std::vector<std::uint32_t>& hashes);
  // Reads and hashes the sectors of `length` bytes from `offset` through
  // `buffer`, into `hashes` on.
  void hash(std::uint64_t offset, std::uint64_t length, std::span<char> buffer,
            std::uint32_t* hashes);
  void rethrow();

  ReadableFile& image_;
  const std::string& name_;
  std::vector<std::uint32_t> hashes_;  // what takeHere() took
  std::vector<std::uint32_t> held_;    // for the record's next piece
  std::vector<std::uint32_t> taking_;  // for the one after
  ChunkBuffer buffer_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace vortling
