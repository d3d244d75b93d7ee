#include "rom/recovery_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vortling {
namespace {

constexpr std::string_view kMagic = "VORTREC1";
constexpr std::size_t kGroupsPerSector = kSectorSize / 4;
// Names longer than any file system allows mark a damaged record.
constexpr std::uint32_t kMaxNameLength = 4096;
constexpr std::size_t kBufferSize = 64 * 1024;

std::uint32_t loadWord(const char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// Little-endian bytes of `value`, whatever the machine's order.
template <typename T>
std::string littleEndian(T value) {
  std::string bytes(sizeof(T), '\0');
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::uint64_t keyValue(const SectorKey& key) {
  std::uint32_t original = 0;
  for (int i = 3; i >= 0; --i)
    original = original << 8 | static_cast<unsigned char>(key.original[i]);
  return key.group | std::uint64_t{original} << 8;
}

// A name the record may name: one entry of the current directory.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

SectorKey keyOf(std::span<const char> sector) {
  for (std::size_t g = 0; g < kGroupsPerSector; ++g) {
    std::uint32_t word = loadWord(sector.data() + 4 * g);
    if (std::rotl(word, 16) != word) {
      SectorKey key;
      key.group = static_cast<std::uint8_t>(g);
      std::memcpy(key.original.data(), sector.data() + 4 * g, 4);
      return key;
    }
  }
  return SectorKey{};
}

SectorState stateOf(std::span<const char> sector, const SectorKey& key) {
  if (key.group == SectorKey::kNoGroup) return SectorState::same;
  std::uint32_t now = loadWord(sector.data() + 4 * key.group);
  std::uint32_t original = loadWord(key.original.data());
  if (now == original) return SectorState::original;
  if (now == std::rotl(original, 16)) return SectorState::converted;
  return SectorState::neither;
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

RecordWriter::RecordWriter(OutputFile& file, const RecordedImage& image) : file_(file) {
  buffer_.reserve(kBufferSize + 8);
  put(kMagic);
  for (std::uint64_t value : {image.id.device, image.id.inode, image.length}) {
    put(littleEndian(value));
    checksum_.add(value);
  }
  auto nameLength = static_cast<std::uint32_t>(image.name.size());
  put(littleEndian(nameLength));
  put(image.name);
  checksum_.add(nameLength);
  checksum_.add(image.name);
}

void RecordWriter::put(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kBufferSize) {
    file_.write(buffer_);
    buffer_.clear();
  }
}

void RecordWriter::addSectors(std::span<const char> sectors) {
  for (std::size_t offset = 0; offset + kSectorSize <= sectors.size(); offset += kSectorSize) {
    SectorKey key = keyOf(sectors.subspan(offset, kSectorSize));
    char entry[5] = {static_cast<char>(key.group)};
    std::copy(key.original.begin(), key.original.end(), entry + 1);
    put({entry, key.group == SectorKey::kNoGroup ? 1u : 5u});
    checksum_.add(keyValue(key));
  }
}

void RecordWriter::finish() {
  buffer_ += littleEndian(checksum_.value());
  file_.write(buffer_);
  buffer_.clear();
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

bool RecordReader::takeKey(SectorKey& key) {
  char group;
  if (!take({&group, 1})) return false;
  key = SectorKey{};
  key.group = static_cast<std::uint8_t>(group);
  if (key.group == SectorKey::kNoGroup) return true;
  return key.group < kGroupsPerSector && take(key.original);
}

bool RecordReader::readHeader(RecordChecksum& checksum) {
  std::uint32_t nameLength = 0;
  if (!takeInteger(image_.id.device) || !takeInteger(image_.id.inode) ||
      !takeInteger(image_.length) || !takeInteger(nameLength) || nameLength > kMaxNameLength) {
    return false;
  }
  image_.name.assign(nameLength, '\0');
  if (!take(image_.name) || !isPlainName(image_.name)) return false;
  if (image_.length == 0 || image_.length % kSectorSize != 0) return false;
  for (std::uint64_t value : {image_.id.device, image_.id.inode, image_.length}) {
    checksum.add(value);
  }
  checksum.add(nameLength);
  checksum.add(image_.name);
  return true;
}

RecordReader::Check RecordReader::check() {
  position_ = 0;
  std::array<char, kMagic.size()> magic{};
  std::size_t got = file_.readAt(0, magic);
  // A file the crash cut off inside the magic is still one of ours.
  if (!std::equal(magic.begin(), magic.begin() + got, kMagic.begin())) return Check::foreign;
  if (got < magic.size()) return Check::cutShort;
  position_ = magic.size();
  RecordChecksum checksum;
  if (!readHeader(checksum)) return Check::cutShort;
  entriesStart_ = position_;
  for (std::uint64_t s = 0; s < image_.length / kSectorSize; ++s) {
    SectorKey key;
    if (!takeKey(key)) return Check::cutShort;
    checksum.add(keyValue(key));
  }
  std::uint64_t stored = 0;
  char extra;
  if (!takeInteger(stored) || stored != checksum.value() || take({&extra, 1})) {
    return Check::cutShort;
  }
  rewind();
  return Check::valid;
}

void RecordReader::rewind() { position_ = entriesStart_; }

SectorKey RecordReader::next() {
  SectorKey key;
  takeKey(key);  // check() has seen every entry whole
  return key;
}

}  // namespace vortling
