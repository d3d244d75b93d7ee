#include "rom/keys_ahead.h"

#include <algorithm>
#include <system_error>

#include "rom/read_whole.h"
#include "rom/recovery_record.h"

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

void KeysAhead::start(std::uint64_t offset, std::uint64_t length) {
  keys_.clear();
  keys_.reserve(length / kSectorSize);
  failure_ = nullptr;
  try {
    thread_ = std::thread([this, offset, length] { take(offset, length); });
  } catch (const std::system_error&) {
    take(offset, length);  // no thread to be had
  }
}

const std::vector<std::uint32_t>& KeysAhead::collect() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  return keys_;
}

void KeysAhead::take(std::uint64_t offset, std::uint64_t length) {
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
    failure_ = std::current_exception();
  }
}

}  // namespace vortling
