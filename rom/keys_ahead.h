#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "rom/chunk_buffer.h"

namespace vortling {

// Takes the recovery record's keys (sectorHash) of a stretch of an image
// from a thread of its own, so that the keys of the next segment are taken
// while the caller rewrites the current one. The stretch must not be
// written meanwhile: its keys are of the original bytes.
//
// Owned by one conversion, and made while termination signals are held
// back (DeferredTermination): its thread inherits that and never takes such
// a signal. Where no thread can be started, start() takes the keys itself.
class KeysAhead {
 public:
  KeysAhead(ReadableFile& image, const std::string& name);
  // Waits for a stretch under way, dropping what it found. Never throws.
  ~KeysAhead();
  KeysAhead(const KeysAhead&) = delete;
  KeysAhead& operator=(const KeysAhead&) = delete;

  // Starts taking the keys of the whole sectors of `length` bytes from
  // `offset`; the last stretch's keys must have been collected.
  void start(std::uint64_t offset, std::uint64_t length);
  // Waits for the stretch started last and returns its keys, valid until
  // the next start(); throws what reading it threw.
  const std::vector<std::uint32_t>& collect();

 private:
  void take(std::uint64_t offset, std::uint64_t length);

  ReadableFile& image_;
  const std::string& name_;
  std::vector<std::uint32_t> keys_;
  ChunkBuffer buffer_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace vortling
