/*
 * Hashes the whole sectors of a stretch of an image, either on the calling thread with takeHere()
 * or with start(), which normally uses a second thread and also adds the keys to the recovery
 * record. The keys, the buffer and the failure are shared without a lock, so finish() must join
 * the thread before they are used again.
 */
#include "rom/keys_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "rom/read_whole.h"

namespace vortling {
namespace {

// Bytes read at a time: large enough that system calls cost little, small
// enough to stay in the CPU's cache while they are hashed.
constexpr std::size_t kReadSize = 256 * 1024;

}  // namespace

KeysAhead::KeysAhead(ReadableFile& image, const std::string& name)
    : image_(image), name_(name), buffer_(kReadSize) {}

KeysAhead::~KeysAhead() {
  if (thread_.joinable()) thread_.join();
}

const std::vector<std::uint32_t>& KeysAhead::takeHere(std::uint64_t offset, std::uint64_t length) {
  take(offset, length);
  rethrow();
  return keys_;
}

void KeysAhead::start(std::uint64_t offset, std::uint64_t length, RecoveryRecord& record) {
  auto work = [this, offset, length, &record] {
    take(offset, length);
    if (failure_) return;
    try {
      record.addKeys(keys_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  };
  try {
    // Assigning over a thread that is still joinable ends the program, so finish() has to come
    // between two starts.
    thread_ = std::thread(work);
  } catch (const std::system_error&) {
    work();  // no thread to be had
  }
}

void KeysAhead::finish() {
  if (thread_.joinable()) thread_.join();
  rethrow();
}

void KeysAhead::take(std::uint64_t offset, std::uint64_t length) {
  keys_.clear();
  keys_.reserve(length / kSectorSize);
  failure_ = nullptr;
  try {
    for (std::uint64_t done = 0; done < length;) {
      std::span<char> chunk =
          buffer_.span().first(std::min<std::uint64_t>(kReadSize, length - done));
      readWhole(image_, offset + done, chunk, name_);
      for (std::size_t s = 0; s + kSectorSize <= chunk.size(); s += kSectorSize) {
        keys_.push_back(sectorHash(chunk.subspan(s, kSectorSize)));
      }
      done += chunk.size();
    }
  } catch (...) {
    // An exception that escaped a thread's function would end the program; it waits here until
    // rethrow() passes it to the caller.
    failure_ = std::current_exception();
  }
}

void KeysAhead::rethrow() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace vortling
