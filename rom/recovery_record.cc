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

constexpr std::string_view kMagic = "VORTREC4";
// What every version's magic begins with: a record of another version is
// still one of this program's.
constexpr std::string_view kFamily = kMagic.substr(0, 7);
// Names longer than any file system allows mark a damaged record.
constexpr std::uint32_t kMaxNameLength = 4096;
constexpr std::size_t kBufferSize = 64 * 1024;
// More keys than any segment has mark a damaged piece.
constexpr std::uint32_t kMaxPieceSectors = 1u << 24;

constexpr std::uint64_t kCheckStart = 0xcbf29ce484222325u;
std::uint64_t checkStep(std::uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
}

// `bytes` rounded up to whole blocks.
std::uint64_t roundUp(std::uint64_t bytes) {
  return (bytes + kRecordBlock - 1) / kRecordBlock * kRecordBlock;
}

// The bytes of one copy of a piece, padding included.
std::uint64_t pieceBytes(bool first, std::size_t nameLength, std::uint64_t sectors) {
  const std::uint64_t head = 4 + 4 + 8 + 4 + 8 + (first ? 5 * 8 + 4 + 4 + nameLength : 0);
  return roundUp(head + 8 + 4 * sectors + 8);
}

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

std::uint64_t recordCheck(std::string_view bytes) {
  std::uint64_t hash = kCheckStart;
  for (char c : bytes) hash = checkStep(hash, c);
  return hash;
}

std::string encodeFirstBlock(std::string_view name, std::uint32_t segmentSectors,
                             std::uint64_t digest) {
  std::string block(kMagic);
  block += littleEndian(digest);
  block += littleEndian(segmentSectors);
  block += littleEndian(static_cast<std::uint32_t>(name.size()));
  block += name;
  block += littleEndian(recordCheck(block));
  block.resize(roundUp(block.size()), '\0');
  return block;
}

std::uint64_t keysDigest(std::span<const std::uint32_t> keys) {
  std::string bytes;
  bytes.reserve(4 * keys.size());
  for (std::uint32_t key : keys) bytes += littleEndian(key);
  return recordCheck(bytes);
}

std::string encodePiece(std::uint32_t entry, std::uint32_t index, const RecordedImage& image,
                        std::uint32_t segmentSectors, std::span<const std::uint32_t> keys,
                        std::uint64_t next) {
  std::string piece;
  piece.reserve(kRecordBlock + 4 * keys.size());
  piece += littleEndian(entry);
  piece += littleEndian(index);
  piece += littleEndian(image.logPosition);
  piece += littleEndian(static_cast<std::uint32_t>(keys.size()));
  piece += littleEndian(next);
  if (index == 0) {
    for (std::uint64_t value :
         {image.id.device, image.id.inode, image.length, image.owner, image.links}) {
      piece += littleEndian(value);
    }
    piece += littleEndian(segmentSectors);
    piece += littleEndian(static_cast<std::uint32_t>(image.name.size()));
    piece += image.name;
  }
  piece += littleEndian(recordCheck(piece));
  for (std::uint32_t key : keys) piece += littleEndian(key);
  piece += littleEndian(recordCheck(piece));
  piece.resize(roundUp(piece.size()), '\0');
  return piece;
}

RecoveryRecord::~RecoveryRecord() {
  if (!file_) return;
  try {
    file_->close();
  } catch (const Failure&) {
    // Everything of it that matters was flushed when it was written.
  }
}

void RecoveryRecord::beginImage(const RecordedImage& image, std::uint32_t segmentSectors,
                                std::span<const std::uint32_t> keys, std::uint64_t next) {
  if (!file_) {
    // Block 0 is on the disk, the record's name too, before any piece is
    // written: a record whose block 0 is lost while a piece stands was
    // damaged after it reached the disk. It names the run's first image
    // and the digest of its first segment's keys, so that a record cut
    // back to it can be told from one whose first piece was never written.
    file_ = files_.createNew(kRecordName);
    id_ = file_->id();
    file_->writeAt(0, encodeFirstBlock(image.name, segmentSectors, keysDigest(keys)));
    file_->sync();
    files_.syncDirectory();
  }
  ++entry_;
  index_ = 0;
  imageLogged_ = false;
  image_ = image;
  position_ = kRecordBlock;
  writeTwice(encodePiece(entry_, index_, image_, segmentSectors, keys, next));
}

void RecoveryRecord::addKeys(std::span<const std::uint32_t> keys, std::uint64_t next) {
  writeTwice(encodePiece(entry_, ++index_, image_, 0, keys, next));
}

void RecoveryRecord::writeTwice(const std::string& piece) {
  buffer_.clear();
  buffer_ += piece;
  buffer_ += piece;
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
bool RecordReader::takeInteger(T& value, std::uint64_t& check) {
  std::array<char, sizeof(T)> bytes;
  if (!take(bytes)) return false;
  value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) {
    value = static_cast<T>(value << 8 | static_cast<unsigned char>(bytes[i]));
  }
  for (char c : bytes) check = checkStep(check, c);
  return true;
}

bool RecordReader::readPiece(std::uint64_t position, Piece& piece) {
  position_ = position;
  std::uint64_t check = kCheckStart;
  std::uint64_t stored = 0;
  piece = Piece{};
  if (!takeInteger(piece.entry, check) || !takeInteger(piece.index, check) ||
      !takeInteger(piece.logPosition, check) || !takeInteger(piece.sectors, check) ||
      !takeInteger(piece.next, check)) {
    return false;
  }
  piece.first = piece.index == 0;
  if (piece.first) {
    RecordedImage& image = piece.image;
    std::uint32_t nameLength = 0;
    if (!takeInteger(image.id.device, check) || !takeInteger(image.id.inode, check) ||
        !takeInteger(image.length, check) || !takeInteger(image.owner, check) ||
        !takeInteger(image.links, check) || !takeInteger(piece.segment, check) ||
        !takeInteger(nameLength, check) || nameLength > kMaxNameLength) {
      return false;
    }
    image.name.assign(nameLength, '\0');
    if (!take(image.name)) return false;
    for (char c : image.name) check = checkStep(check, c);
    image.logPosition = piece.logPosition;
  }
  std::uint64_t head = check;
  if (!takeInteger(stored, check) || stored != head) return false;
  // The head holds: the keys are read only now, so that a scan through a
  // copy that failed costs little.
  if (piece.sectors > kMaxPieceSectors) return false;
  piece.keys = position_;
  for (std::uint32_t i = 0; i < piece.sectors; ++i) {
    std::uint32_t key = 0;
    if (!takeInteger(key, check)) return false;
  }
  const std::uint64_t whole = check;
  if (!takeInteger(stored, check) || stored != whole) return false;
  piece.end = position + roundUp(position_ - position);
  return true;
}

RecordReader::Check RecordReader::judge(const std::vector<Piece>& found, std::uint64_t length) {
  std::uint32_t newest = 0;
  for (const Piece& piece : found) newest = std::max(newest, piece.entry);
  // The newest entry's pieces by index; a copy of each is enough.
  std::vector<const Piece*> pieces;
  for (const Piece& piece : found) {
    if (piece.entry != newest) continue;
    if (piece.index >= pieces.size()) pieces.resize(piece.index + 1, nullptr);
    if (!pieces[piece.index]) pieces[piece.index] = &piece;
  }
  if (!pieces[0]) {
    image_ = RecordedImage{};
    for (const Piece* piece : pieces) {
      if (piece) image_.logPosition = piece->logPosition;
    }
    return Check::overwritten;
  }
  const Piece& head = *pieces[0];
  image_ = head.image;
  const std::uint64_t sectors = image_.length / kSectorSize;
  // A check that holds over fields no writer writes: damage, or a writer
  // that is not this program.
  if (!isNameOfThisFolder(image_.name) || image_.length == 0 || image_.length % kSectorSize != 0 ||
      image_.links == 0 || head.segment == 0 ||
      std::uint64_t{head.segment} * pieces.size() >= sectors + head.segment) {
    return Check::damaged;
  }
  pieces_.clear();
  std::uint64_t covered = 0;
  for (const Piece* piece : pieces) {
    // A piece with no whole copy before one that has: it was flushed.
    if (!piece) return Check::damaged;
    const std::uint64_t expected = std::min<std::uint64_t>(head.segment, sectors - covered);
    if (piece->sectors != expected || piece->logPosition != image_.logPosition) {
      return Check::damaged;
    }
    pieces_.push_back(*piece);
    covered += expected;
  }
  sectorsWithKeys_ = covered;
  segmentSectors_ = head.segment;
  if (covered == sectors && pieces_.back().next != 0) return Check::damaged;
  // Each whole copy where the writer puts it.
  std::uint64_t start = kRecordBlock;
  for (const Piece& piece : pieces_) {
    const std::uint64_t size = pieceBytes(piece.first, image_.name.size(), piece.sectors);
    if (piece.end != start + size && piece.end != start + 2 * size) return Check::damaged;
    start += 2 * size;
  }
  // A crash leaves whole blocks; and the record's first entry ends within
  // the two copies of the piece after its last whole one.
  if (length % kRecordBlock != 0) return Check::damaged;
  if (covered < sectors) {
    start += 2 * pieceBytes(false, 0, std::min<std::uint64_t>(head.segment, sectors - covered));
  }
  if (newest == 1 && length > start) return Check::damaged;
  rewind();
  return Check::valid;
}

bool RecordReader::readFirstBlock() {
  position_ = kMagic.size();
  std::uint64_t check = kCheckStart;
  for (char c : kMagic) check = checkStep(check, c);
  std::uint32_t nameLength = 0;
  first_ = FirstImage{};
  if (!takeInteger(first_.digest, check) || !takeInteger(first_.segmentSectors, check) ||
      !takeInteger(nameLength, check) || nameLength > kMaxNameLength) {
    return false;
  }
  first_.name.assign(nameLength, '\0');
  if (!take(first_.name)) return false;
  for (char c : first_.name) check = checkStep(check, c);
  const std::uint64_t head = check;
  std::uint64_t stored = 0;
  return takeInteger(stored, check) && stored == head && isNameOfThisFolder(first_.name) &&
         first_.segmentSectors > 0;
}

RecordReader::Check RecordReader::check() {
  position_ = 0;
  pieces_.clear();
  sectorsWithKeys_ = 0;
  first_ = FirstImage{};
  std::array<char, kMagic.size()> magic{};
  std::string_view start(magic.data(), file_.readAt(0, magic));
  const bool zeros = start.find_first_not_of('\0') == std::string_view::npos;
  if (!zeros && !startsLikeRecord(start)) return Check::foreign;
  // Another version's pieces are not this version's to read.
  if (start.size() == kMagic.size() && !zeros && start != kMagic) return Check::damaged;
  const std::uint64_t length = file_.length();
  const bool firstBlock = start == kMagic && readFirstBlock();
  std::vector<Piece> found;
  for (std::uint64_t position = kRecordBlock; position < length;) {
    Piece piece;
    if (readPiece(position, piece)) {
      found.push_back(piece);
      position = piece.end;
    } else {
      position += kRecordBlock;
    }
  }
  // Block 0 is flushed, with the name, before any piece is written, and a
  // crash leaves whole blocks: a record with no whole piece was cut off
  // while block 0 or the first entry's first piece was being written.
  // Where block 0 is whole, the recovery checks that its image's first
  // segment is as it was (firstImage()).
  if (found.empty()) {
    if (length == 0) return Check::unfinished;
    if (length % kRecordBlock != 0) return Check::damaged;
    if (firstBlock) return Check::unfinished;
    // Block 0 in part or not at all on the disk: only while it was
    // being written, the file no longer than it.
    return length == kRecordBlock ? Check::unfinished : Check::damaged;
  }
  if (!firstBlock) return Check::damaged;
  return judge(found, length);
}

void RecordReader::rewind() {
  piece_ = 0;
  taken_ = 0;
}

std::uint32_t RecordReader::next() {
  if (taken_ == pieces_[piece_].sectors) {
    ++piece_;
    taken_ = 0;
  }
  position_ = pieces_[piece_].keys + 4 * std::uint64_t{taken_};
  ++taken_;
  std::uint32_t key = 0;
  std::uint64_t unused = 0;
  takeInteger(key, unused);  // check() has seen every key whole
  return key;
}

}  // namespace vortling
