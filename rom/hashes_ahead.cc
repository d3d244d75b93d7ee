#include "rom/hashes_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "rom/read_whole.h"

namespace vortling {
namespace {

// Bytes read at a time: large enough that system calls cost little, small
// enough to stay in the CPU's cache while they are hashed.
constexpr std::size_t kHashingChunk = 256 * 1024;
// The first segment's hashes, which the first write waits for, are taken by
// up to this many threads at once, each given at least this many sectors
// (4 MiB). Nothing else reads then; the later segments are read by one
// reader alone, beside the rewrite, where more readers contend with it.
constexpr std::uint64_t kMostShares = 4;
constexpr std::uint64_t kSectorsPerShare = 8192;

// Reads and hashes the sectors of `length` bytes from `offset` through
// `buffer`, into `hashes` on; stops early, leaving the rest, once `stopping`.
void hashSectors(ReadableFile& image, const std::string& name, std::uint64_t offset,
                 std::uint64_t length, std::span<char> buffer, std::uint32_t* hashes,
                 const std::atomic<bool>* stopping = nullptr) {
  for (std::uint64_t done = 0; done < length;) {
    if (stopping != nullptr && *stopping) return;
    std::span<char> chunk = buffer.first(std::min<std::uint64_t>(buffer.size(), length - done));
    readWhole(image, offset + done, chunk, name);
    for (std::size_t s = 0; s + kSectorSize <= chunk.size(); s += kSectorSize) {
      *hashes++ = sectorHash(chunk.subspan(s, kSectorSize));
    }
    done += chunk.size();
  }
}

}  // namespace

HashesAhead::HashesAhead(ReadableFile& image, const std::string& name, RecoveryRecord& record,
                         std::uint64_t length, std::uint64_t segment)
    : image_(image),
      name_(name),
      record_(record),
      length_(length),
      segment_(segment),
      buffer_(kHashingChunk) {
  // An image of one segment needs neither thread.
  if (segmentCount() < 2) return;
  startThread(reader_, [this] { readAll(); });
  startThread(recorder_, [this] { recordAll(); });
}

HashesAhead::~HashesAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  if (recorder_.joinable()) recorder_.join();
}

template <typename Loop>
void HashesAhead::startThread(std::thread& thread, Loop loop) {
  try {
    thread = std::thread(loop);
  } catch (const std::system_error&) {
    // No thread to be had: the caller's waits take its steps.
  }
}

std::uint64_t HashesAhead::lengthOf(std::uint64_t s) const {
  return std::min(segment_, length_ - offsetOf(s));
}

void HashesAhead::begin(const RecordedImage& image) {
  std::vector<std::uint32_t>& first = slotOf(0);
  first = takeShared(image_, name_, 0, lengthOf(0));
  std::unique_lock<std::mutex> lock(mutex_);
  waitUntil(lock, [this] { return read_ >= std::min<std::uint64_t>(2, segmentCount()); });
  const std::uint64_t next = segmentCount() > 1 ? hashesDigest(slotOf(1)) : 0;
  // The reader goes on meanwhile, with the slots of later segments.
  lock.unlock();
  record_.beginImage(image, static_cast<std::uint32_t>(segment_ / kSectorSize), first, next);
  lock.lock();
  recorded_ = 1;
  lock.unlock();
  changed_.notify_all();
}

void HashesAhead::awaitOnDisk(std::uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The segments before `end` are rewritten from now on: the next one's
  // hashes may go to the record.
  const std::uint64_t through = (end + segment_ - 1) / segment_;
  if (through + 1 > allowed_) {
    allowed_ = through + 1;
    changed_.notify_all();
  }
  waitUntil(lock, [this, end] { return std::min(offsetOf(recorded_), length_) >= end; });
}

template <typename Done>
void HashesAhead::waitUntil(std::unique_lock<std::mutex>& lock, Done done) {
  while (!done()) {
    if (failure_) std::rethrow_exception(failure_);
    if (!recorder_.joinable() && mayRecord()) {
      recordOne(lock);
    } else if (!reader_.joinable() && mayRead()) {
      readOne(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

bool HashesAhead::mayRead() const { return read_ < segmentCount() && read_ < recorded_ + kSlots; }

bool HashesAhead::mayRecord() const {
  return recorded_ >= 1 && recorded_ < std::min(allowed_, segmentCount()) &&
         read_ >= std::min(recorded_ + 2, segmentCount());
}

void HashesAhead::readOne(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t s = read_;
  lock.unlock();
  std::exception_ptr failure;
  try {
    std::vector<std::uint32_t>& hashes = slotOf(s);
    hashes.assign(lengthOf(s) / kSectorSize, 0);
    hashSectors(image_, name_, offsetOf(s), lengthOf(s), buffer_.span(), hashes.data(), &stopping_);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  if (failure && !failure_) failure_ = failure;
  if (!failure && !stopping_) read_ = s + 1;
  changed_.notify_all();
}

void HashesAhead::recordOne(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t s = recorded_;
  lock.unlock();
  std::exception_ptr failure;
  try {
    record_.addHashes(slotOf(s), s + 1 < segmentCount() ? hashesDigest(slotOf(s + 1)) : 0);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  if (failure && !failure_) failure_ = failure;
  if (!failure) recorded_ = s + 1;
  changed_.notify_all();
}

void HashesAhead::readAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock,
                  [this] { return stopping_ || failure_ || read_ == segmentCount() || mayRead(); });
    if (stopping_ || failure_ || read_ == segmentCount()) return;
    readOne(lock);
  }
}

void HashesAhead::recordAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      return stopping_ || failure_ || recorded_ == segmentCount() || mayRecord();
    });
    if (stopping_ || failure_ || recorded_ == segmentCount()) return;
    recordOne(lock);
  }
}

std::vector<std::uint32_t> HashesAhead::takeShared(ReadableFile& image, const std::string& name,
                                                   std::uint64_t offset, std::uint64_t length) {
  // The range is cut into shares, each hashed by a thread of its own (the
  // calling one among them) into its place among the hashes.
  const std::uint64_t sectors = length / kSectorSize;
  const std::uint64_t shares =
      std::clamp<std::uint64_t>(sectors / kSectorsPerShare, 1, kMostShares);
  std::vector<std::uint32_t> hashes(sectors, 0);
  std::vector<std::exception_ptr> failures(shares);
  std::vector<ChunkBuffer> buffers;
  for (std::uint64_t p = 0; p < shares; ++p) buffers.emplace_back(kHashingChunk);
  auto share = [&](std::uint64_t p) {
    std::uint64_t first = sectors * p / shares;
    std::uint64_t end = sectors * (p + 1) / shares;
    try {
      hashSectors(image, name, offset + first * kSectorSize, (end - first) * kSectorSize,
                  buffers[p].span(), hashes.data() + first);
    } catch (...) {
      failures[p] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(shares);
  for (std::uint64_t p = 1; p < shares; ++p) {
    try {
      helpers.emplace_back(share, p);
    } catch (const std::system_error&) {
      share(p);  // no thread to be had
    }
  }
  share(0);
  for (std::thread& helper : helpers) helper.join();
  for (std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return hashes;
}

}  // namespace vortling
