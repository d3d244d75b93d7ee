#include "rom/recovery_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "listing/folder_name.h"
#include "platform/failure.h"
#include "rom/half_word_swap.h"

namespace vortling {
namespace {

constexpr std::string_view kMagic = "VORTREC3";
// What every version's magic begins with: a record of another version is
// still one of this program's.
constexpr std::string_view kFamily = kMagic.substr(0, 7);
// Names longer than any file system allows mark a damaged record.
constexpr std::uint32_t kMaxNameLength = 4096;
constexpr std::size_t kBufferSize = 64 * 1024;

constexpr std::size_t kWordsPerSector = kSectorSize / 8;

// The 8 bytes at `bytes` as a little-endian number, whatever the machine's
// order, so that a record reads the same on every machine.
std::uint64_t loadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((word >> (8 * i)) & 0xff) << (8 * (7 - i));
    word = swapped;
  }
  return word;
}

// One odd multiplier for each word of a sector, all different (from a
// 64-bit mixing function), so that words do not cancel by moving.
constexpr std::array<std::uint64_t, kWordsPerSector> kMultipliers = [] {
  std::array<std::uint64_t, kWordsPerSector> multipliers{};
  std::uint64_t x = 0x243f6a8885a308d3u;
  for (std::uint64_t& m : multipliers) {
    x += 0x9e3779b97f4a7c15u;
    std::uint64_t z = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    m = (z ^ (z >> 31)) | 1;
  }
  return multipliers;
}();

std::uint64_t asIs(std::uint64_t word) { return word; }
// The word with the two 16-bit halves of each of its 4-byte groups
// exchanged, as the conversion exchanges them.
std::uint64_t converted(std::uint64_t word) {
  constexpr std::uint64_t kLow = 0x0000ffff0000ffffu;
  return (word & kLow) << 16 | ((word >> 16) & kLow);
}

// The sector's 64-bit words, each times its multiplier, summed modulo
// 2^64: a change of any one word changes the sum (an odd multiplier has an
// inverse), and the products are independent, so the processor runs
// several at a time. Measured against other hashes of the whole sector
// (bench/README.md): the fastest here.
template <std::uint64_t (*Word)(std::uint64_t)>
std::uint64_t weightedSum(std::span<const char> sector) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kWordsPerSector; ++i) {
    sum += Word(loadWord(sector.data() + 8 * i)) * kMultipliers[i];
  }
  return sum;
}

// The sum's bits mixed, and the upper 32 kept.
std::uint32_t finish(std::uint64_t sum) {
  sum = (sum ^ (sum >> 29)) * 0x94d049bb133111ebu;
  return static_cast<std::uint32_t>(sum >> 32);
}

// Little-endian bytes of `value`, whatever the machine's order.
template <typename T>
std::string littleEndian(T value) {
  std::string bytes(sizeof(T), '\0');
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

}  // namespace

std::uint32_t sectorHash(std::span<const char> sector) { return finish(weightedSum<asIs>(sector)); }

SectorState stateOf(std::span<const char> sector, std::uint32_t hash) {
  // A sector that reads the same in both orders is both; it needs nothing.
  if (finish(weightedSum<asIs>(sector)) == hash) return SectorState::original;
  if (finish(weightedSum<converted>(sector)) == hash) return SectorState::converted;
  return SectorState::neither;
}

bool rebuildTorn(std::span<char> sector, std::uint32_t hash, SectorState wanted) {
  // The weighted sum is linear in the sector's 4-byte groups: a word's term
  // is its first group times the word's multiplier plus its second group
  // times that multiplier shifted by 32 bits (all modulo 2^64). So the sum
  // of any choice of orders is one of prefix sums over the groups, as the
  // group is (`asIsTo`) and converted (`convertedTo`).
  constexpr std::size_t kGroups = kSectorSize / 4;
  std::array<std::uint64_t, kGroups + 1> asIsTo{};
  std::array<std::uint64_t, kGroups + 1> convertedTo{};
  for (std::size_t g = 0; g < kGroups; ++g) {
    std::uint64_t word = loadWord(sector.data() + 8 * (g / 2));
    std::uint64_t group = g % 2 == 0 ? word & 0xffffffffu : word >> 32;
    std::uint64_t multiplier = kMultipliers[g / 2] << (g % 2 == 0 ? 0 : 32);
    asIsTo[g + 1] = asIsTo[g] + group * multiplier;
    convertedTo[g + 1] = convertedTo[g] + converted(group) * multiplier;
  }
  // The original sector's sum, were the groups [from, to) in one order on
  // the disk and the others in the other; `insideConverted` when the
  // groups [from, to) are the converted ones.
  auto originalSum = [&](std::size_t from, std::size_t to, bool insideConverted) {
    const auto& inside = insideConverted ? convertedTo : asIsTo;
    const auto& outside = insideConverted ? asIsTo : convertedTo;
    return outside[from] + (inside[to] - inside[from]) + (outside[kGroups] - outside[to]);
  };
  // Rebuilt: the groups [from, to) and the others each put in the order
  // wanted.
  auto rebuild = [&](std::size_t from, std::size_t to, bool insideConverted) {
    bool convertInside = insideConverted != (wanted == SectorState::converted);
    std::span<char> inside = sector.subspan(4 * from, 4 * (to - from));
    if (convertInside) {
      swapHalfWords(inside);
    } else {
      swapHalfWords(sector.first(4 * from));
      swapHalfWords(sector.subspan(4 * to));
    }
  };
  const bool wantedConverted = wanted == SectorState::converted;
  // One cut: the groups before it in one order, the rest in the other.
  for (std::size_t cut = 1; cut < kGroups; ++cut) {
    for (bool firstConverted : {true, false}) {
      if (finish(originalSum(0, cut, firstConverted)) == hash) {
        rebuild(0, cut, firstConverted);
        return true;
      }
    }
  }
  // Two cuts: a write of the sector in the order wanted, torn over a sector
  // torn once, leaves a stretch in the other order between two in that
  // order.
  for (std::size_t from = 1; from + 1 < kGroups; ++from) {
    for (std::size_t to = from + 1; to < kGroups; ++to) {
      if (finish(originalSum(from, to, !wantedConverted)) == hash) {
        rebuild(from, to, !wantedConverted);
        return true;
      }
    }
  }
  return false;
}

bool startsLikeRecord(std::string_view bytes) {
  std::size_t n = std::min(bytes.size(), kFamily.size());
  return bytes.substr(0, n) == kFamily.substr(0, n);
}

void RecordChecksum::add(std::uint64_t value) {
  // FNV-1a over whole values: each step is a bijection of the running
  // hash, so any one changed field changes the result.
  hash_ ^= value;
  hash_ *= 0x100000001b3u;
}

void RecordChecksum::add(std::string_view bytes) {
  for (char c : bytes) add(static_cast<unsigned char>(c));
}

namespace {

// The fields of the header, in their order, and the header check over them.
std::array<std::uint64_t, 6> numbersOf(const RecordedImage& image) {
  return {image.id.device, image.id.inode, image.length,
          image.owner,     image.links,    image.logPosition};
}

std::uint64_t headerCheckOf(const RecordedImage& image) {
  RecordChecksum check;
  for (std::uint64_t value : numbersOf(image)) check.add(value);
  check.add(image.name.size());
  check.add(image.name);
  return check.value();
}

}  // namespace

RecoveryRecord::~RecoveryRecord() {
  if (!file_) return;
  try {
    file_->close();
  } catch (const Failure&) {
    // Everything of it that matters was flushed when it was written.
  }
}

void RecoveryRecord::beginImage(const RecordedImage& image, std::span<const std::uint32_t> keys) {
  buffer_.clear();  // nothing of a write that failed
  bool first = !file_;
  if (first) {
    file_ = files_.createNew(kRecordName);
    id_ = file_->id();
    buffer_ = kMagic;
  }
  position_ = first ? 0 : kMagic.size();
  for (std::uint64_t value : numbersOf(image)) buffer_ += littleEndian(value);
  buffer_ += littleEndian(static_cast<std::uint32_t>(image.name.size()));
  buffer_ += image.name;
  check_ = headerCheckOf(image);
  buffer_ += littleEndian(check_);
  writeSegment(keys);
  // A new name reaches the disk with the folder's entries.
  if (first) files_.syncDirectory();
}

void RecoveryRecord::addKeys(std::span<const std::uint32_t> keys) { writeSegment(keys); }

void RecoveryRecord::writeSegment(std::span<const std::uint32_t> keys) {
  const auto count = static_cast<std::uint32_t>(keys.size());
  RecordChecksum check;
  check.add(check_);
  check.add(count);
  buffer_ += littleEndian(count);
  for (std::uint32_t key : keys) {
    buffer_ += littleEndian(key);
    check.add(key);
  }
  check_ = check.value();
  buffer_ += littleEndian(check_);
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

bool RecordReader::take(std::span<char> out) {
  for (char& c : out) {
    if (position_ < bufferStart_ || position_ >= bufferStart_ + buffer_.size()) {
      buffer_.resize(kBufferSize);
      buffer_.resize(file_.readAt(position_, buffer_));
      bufferStart_ = position_;
      if (buffer_.empty()) return false;
    }
    c = buffer_[position_ - bufferStart_];
    ++position_;
  }
  return true;
}

template <typename T>
bool RecordReader::takeInteger(T& value) {
  std::array<char, sizeof(T)> bytes;
  if (!take(bytes)) return false;
  value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) {
    value = static_cast<T>(value << 8 | static_cast<unsigned char>(bytes[i]));
  }
  return true;
}

bool RecordReader::readHeader(RecordedImage& image, std::uint64_t& check) {
  std::uint32_t nameLength = 0;
  if (!takeInteger(image.id.device) || !takeInteger(image.id.inode) || !takeInteger(image.length) ||
      !takeInteger(image.owner) || !takeInteger(image.links) || !takeInteger(image.logPosition) ||
      !takeInteger(nameLength) || nameLength > kMaxNameLength) {
    return false;
  }
  image.name.assign(nameLength, '\0');
  if (!take(image.name) || !takeInteger(check)) return false;
  return check == headerCheckOf(image) && isNameOfThisFolder(image.name) && image.length > 0 &&
         image.length % kSectorSize == 0 && image.links > 0;
}

std::uint64_t RecordReader::readSegments(std::uint64_t check) {
  const std::uint64_t sectors = image_.length / kSectorSize;
  std::uint64_t covered = 0;
  while (covered < sectors) {
    std::uint32_t count = 0;
    if (!takeInteger(count) || count == 0 || count > sectors - covered) break;
    const std::uint64_t start = position_;
    RecordChecksum expected;
    expected.add(check);
    expected.add(count);
    bool whole = true;
    for (std::uint32_t i = 0; i < count && whole; ++i) {
      std::uint32_t key = 0;
      whole = takeInteger(key);
      expected.add(key);
    }
    std::uint64_t stored = 0;
    if (!whole || !takeInteger(stored) || stored != expected.value()) break;
    segments_.push_back(Segment{start, count});
    covered += count;
    check = stored;
  }
  return covered;
}

RecordReader::Check RecordReader::check() {
  position_ = 0;
  segments_.clear();
  headerIntact_ = false;
  std::array<char, kMagic.size()> magic{};
  std::string_view start(magic.data(), file_.readAt(0, magic));
  // A record is flushed before any image byte is written: one cut short
  // within the magic, or whose start the disk lost (it reads as zeros),
  // was being created.
  bool zeros = !start.empty() && start.find_first_not_of('\0') == std::string_view::npos;
  if (zeros || start.empty()) return Check::unfinished;
  if (!startsLikeRecord(start)) return Check::foreign;
  if (start.size() < kMagic.size()) return Check::unfinished;
  if (start != kMagic) return Check::damaged;  // of another version
  position_ = magic.size();
  std::uint64_t check = 0;
  if (!readHeader(image_, check)) return Check::unfinished;
  headerIntact_ = true;
  sectorsWithKeys_ = readSegments(check);
  // A header is flushed with its first segment or not at all.
  if (segments_.empty()) return Check::unfinished;
  rewind();
  return Check::valid;
}

void RecordReader::rewind() {
  segment_ = 0;
  taken_ = 0;
}

std::uint32_t RecordReader::next() {
  if (taken_ == segments_[segment_].sectors) {
    ++segment_;
    taken_ = 0;
  }
  position_ = segments_[segment_].position + 4 * std::uint64_t{taken_};
  ++taken_;
  std::uint32_t key = 0;
  takeInteger(key);  // check() has seen every key whole
  return key;
}

}  // namespace vortling
