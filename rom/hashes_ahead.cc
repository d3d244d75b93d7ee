#include "rom/hashes_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "rom/read_whole.h"

namespace vortling {
namespace {

// Bytes read at a time: large enough that system calls cost little, small
// enough to stay in the CPU's cache while they are hashed.
// The hashes are read from the image this much at a time.
constexpr std::size_t kHashingChunk = 256 * 1024;
// A segment's hashes are taken by up to this many threads at once, each given
// at least this many sectors (4 MiB): hashing is as fast as the copy from
// the page cache, and a disk serves several reads at once faster than one.
constexpr std::uint64_t kMostShares = 4;
constexpr std::uint64_t kSectorsPerShare = 8192;

}  // namespace

HashesAhead::HashesAhead(ReadableFile& image, const std::string& name)
    : image_(image), name_(name), buffer_(kHashingChunk) {}

HashesAhead::~HashesAhead() {
  if (thread_.joinable()) thread_.join();
}

const std::vector<std::uint32_t>& HashesAhead::takeHere(std::uint64_t offset,
                                                        std::uint64_t length) {
  take(offset, length, hashes_);
  rethrow();
  return hashes_;
}

std::uint64_t HashesAhead::takeAhead(std::uint64_t offset, std::uint64_t length) {
  take(offset, length, held_);
  rethrow();
  return hashesDigest(held_);
}

void HashesAhead::take(std::uint64_t offset, std::uint64_t length,
                       std::vector<std::uint32_t>& hashes) {
  // The segment is cut into shares, each hashed by a thread of its own (the
  // calling one among them) into its place among the hashes.
  const std::uint64_t sectors = length / kSectorSize;
  const std::uint64_t shares =
      std::clamp<std::uint64_t>(sectors / kSectorsPerShare, 1, kMostShares);
  hashes.assign(sectors, 0);

  std::vector<std::exception_ptr> failures(shares);
  std::vector<std::thread> helpers;
  helpers.reserve(shares);
  auto share = [&](std::uint64_t p, std::span<char> buffer) {
    std::uint64_t first = sectors * p / shares;
    std::uint64_t end = sectors * (p + 1) / shares;
    try {
      hash(offset + first * kSectorSize, (end - first) * kSectorSize, buffer,
           hashes.data() + first);
    } catch (...) {
      failures[p] = std::current_exception();
    }
  };
  std::vector<ChunkBuffer> buffers;
  for (std::uint64_t p = 1; p < shares; ++p) buffers.emplace_back(kHashingChunk);
  for (std::uint64_t p = 1; p < shares; ++p) {
    try {
      helpers.emplace_back(share, p, buffers[p - 1].span());
    } catch (const std::system_error&) {
      share(p, buffers[p - 1].span());  // no thread to be had
    }
  }
  share(0, buffer_.span());
  for (std::thread& helper : helpers) helper.join();
  failure_ = nullptr;
  for (std::exception_ptr& failure : failures) {
    if (failure && !failure_) failure_ = failure;
  }
}

void HashesAhead::start(std::uint64_t offset, std::uint64_t length, RecoveryRecord& record) {
  auto work = [this, offset, length, &record] {
    try {
      taking_.clear();
      if (length > 0) take(offset, length, taking_);
      if (failure_) return;
      record.addHashes(held_, length > 0 ? hashesDigest(taking_) : 0);
      held_.swap(taking_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  };
  try {
    thread_ = std::thread(work);
  } catch (const std::system_error&) {
    work();  // no thread to be had
  }
}

void HashesAhead::finish() {
  if (thread_.joinable()) thread_.join();
  rethrow();
}

void HashesAhead::hash(std::uint64_t offset, std::uint64_t length, std::span<char> buffer,
                       std::uint32_t* hashes) {
  for (std::uint64_t done = 0; done < length;) {
    std::span<char> chunk = buffer.first(std::min<std::uint64_t>(buffer.size(), length - done));
    readWhole(image_, offset + done, chunk, name_);
    for (std::size_t s = 0; s + kSectorSize <= chunk.size(); s += kSectorSize) {
      *hashes++ = sectorHash(chunk.subspan(s, kSectorSize));
    }
    done += chunk.size();
  }
}

void HashesAhead::rethrow() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace vortling
