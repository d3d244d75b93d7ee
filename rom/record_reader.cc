#include "rom/record_reader.h"

#include <algorithm>
#include <array>

#include "listing/folder_name.h"

namespace vortling {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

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
  if (!takeInteger(piece.section, check) || !takeInteger(piece.index, check) ||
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
        !takeInteger(nameLength, check) || nameLength > kMaxRecordedNameLength) {
      return false;
    }
    image.name.assign(nameLength, '\0');
    if (!take(image.name)) return false;
    for (char c : image.name) check = checkStep(check, c);
    image.logPosition = piece.logPosition;
  }
  std::uint64_t head = check;
  if (!takeInteger(stored, check) || stored != head) return false;
  // The head holds: the hashes are read only now, so that a scan through a
  // copy that failed costs little.
  if (piece.sectors > kMaxPieceSectors) return false;
  piece.hashes = position_;
  for (std::uint32_t i = 0; i < piece.sectors; ++i) {
    std::uint32_t hash = 0;
    if (!takeInteger(hash, check)) return false;
  }
  const std::uint64_t whole = check;
  if (!takeInteger(stored, check) || stored != whole) return false;
  piece.end = position + roundUpToPage(position_ - position);
  return true;
}

RecordReader::Check RecordReader::judge(const std::vector<Piece>& found, std::uint64_t length) {
  std::uint32_t newest = 0;
  for (const Piece& piece : found) newest = std::max(newest, piece.section);
  // The newest section's pieces by index; a copy of each is enough.
  std::vector<const Piece*> pieces;
  for (const Piece& piece : found) {
    if (piece.section != newest) continue;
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
  sectorsWithHashes_ = covered;
  segmentSectors_ = head.segment;
  if (covered == sectors && pieces_.back().next != 0) return Check::damaged;
  // Each whole copy where the writer puts it.
  std::uint64_t start = kRecordPage;
  for (const Piece& piece : pieces_) {
    const std::uint64_t size = pieceBytes(piece.first, image_.name.size(), piece.sectors);
    if (piece.end != start + size && piece.end != start + 2 * size) return Check::damaged;
    start += 2 * size;
  }
  // A crash leaves whole pages; and the record's first section ends within
  // the two copies of the piece after its last whole one.
  if (length % kRecordPage != 0) return Check::damaged;
  if (covered < sectors) {
    start += 2 * pieceBytes(false, 0, std::min<std::uint64_t>(head.segment, sectors - covered));
  }
  if (newest == 1 && length > start) return Check::damaged;
  rewind();
  return Check::valid;
}

bool RecordReader::readFirstPage() {
  position_ = kRecordMagic.size();
  std::uint64_t check = kCheckStart;
  for (char c : kRecordMagic) check = checkStep(check, c);
  std::uint32_t nameLength = 0;
  first_ = FirstImage{};
  if (!takeInteger(first_.digest, check) || !takeInteger(first_.segmentSectors, check) ||
      !takeInteger(nameLength, check) || nameLength > kMaxRecordedNameLength) {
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
  sectorsWithHashes_ = 0;
  first_ = FirstImage{};
  std::array<char, kRecordMagic.size()> magic{};
  std::string_view start(magic.data(), file_.readAt(0, magic));
  const bool zeros = start.find_first_not_of('\0') == std::string_view::npos;
  if (!zeros && !startsLikeRecord(start)) return Check::foreign;
  // Another version's pieces are not this version's to read.
  if (start.size() == kRecordMagic.size() && !zeros && start != kRecordMagic) return Check::damaged;
  const std::uint64_t length = file_.length();
  const bool firstPage = start == kRecordMagic && readFirstPage();
  std::vector<Piece> found;
  for (std::uint64_t position = kRecordPage; position < length;) {
    Piece piece;
    if (readPiece(position, piece)) {
      found.push_back(piece);
      position = piece.end;
    } else {
      position += kRecordPage;
    }
  }
  // Page 0 is flushed, with the name, before any piece is written, and a
  // crash leaves whole pages: a record with no whole piece was cut off
  // while page 0 or the first section's first piece was being written.
  // Where page 0 is whole, the recovery checks that its image's first
  // segment is as it was (firstImage()).
  if (found.empty()) {
    if (length == 0) return Check::unfinished;
    if (length % kRecordPage != 0) return Check::damaged;
    if (firstPage) return Check::unfinished;
    // Page 0 in part or not at all on the disk: only while it was
    // being written, the file no longer than it.
    return length == kRecordPage ? Check::unfinished : Check::damaged;
  }
  if (!firstPage) return Check::damaged;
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
  position_ = pieces_[piece_].hashes + 4 * std::uint64_t{taken_};
  ++taken_;
  std::uint32_t hash = 0;
  std::uint64_t unused = 0;
  takeInteger(hash, unused);  // check() has seen every hash whole
  return hash;
}

}  // namespace vortling
