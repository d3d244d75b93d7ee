/*
 * Lays out the record's pages as strings in memory and touches no file. Both encoders append their
 * fields in format order and take each check over what has been appended so far, so a field's
 * place decides which checks cover it. pieceBytes works out a piece's size without encoding it, so
 * its sums must change together with encodePiece.
 */
#include "rom/record_format.h"

#include <algorithm>

namespace vortling {
namespace {

template <typename T>
std::string littleEndian(T value) {
  std::string bytes(sizeof(T), '\0');
  // Shifting puts the low byte first whatever the host's byte order: a 32-bit 0x0102 becomes 02 01
  // 00 00.
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

}  // namespace

std::uint64_t roundUpToPage(std::uint64_t bytes) {
  return (bytes + kRecordPage - 1) / kRecordPage * kRecordPage;
}

std::uint64_t pieceBytes(bool first, std::size_t nameLength, std::uint64_t sectors) {
  const std::uint64_t head = 4 + 4 + 8 + 4 + 8 + (first ? 5 * 8 + 4 + 4 + nameLength : 0);
  // A later piece's head is 28 bytes, so 1013 hashes fill one page exactly (28 + 8 + 4052 + 8 =
  // 4096) and 1014 take two.
  return roundUpToPage(head + 8 + 4 * sectors + 8);
}

bool startsLikeRecord(std::string_view bytes) {
  std::size_t n = std::min(bytes.size(), kRecordFamily.size());
  return bytes.substr(0, n) == kRecordFamily.substr(0, n);
}

std::uint64_t recordCheck(std::string_view bytes) {
  std::uint64_t check = kCheckStart;
  for (char c : bytes) check = checkStep(check, c);
  return check;
}

std::string encodeFirstPage(std::string_view name, std::uint32_t segmentSectors,
                            std::uint64_t digest) {
  std::string page(kRecordMagic);
  page += littleEndian(digest);
  page += littleEndian(segmentSectors);
  page += littleEndian(static_cast<std::uint32_t>(name.size()));
  page += name;
  page += littleEndian(recordCheck(page));
  page.resize(roundUpToPage(page.size()), '\0');
  return page;
}

std::uint64_t hashesDigest(std::span<const std::uint32_t> hashes) {
  std::string bytes;
  bytes.reserve(4 * hashes.size());
  for (std::uint32_t hash : hashes) bytes += littleEndian(hash);
  // No hashes give kCheckStart, not 0, so the 0 that marks a last piece must come from
  // encodePiece's caller.
  return recordCheck(bytes);
}

std::string encodePiece(std::uint32_t section, std::uint32_t index, const RecordedImage& image,
                        std::uint32_t segmentSectors, std::span<const std::uint32_t> hashes,
                        std::uint64_t next) {
  std::string piece;
  piece.reserve(kRecordPage + 4 * hashes.size());
  piece += littleEndian(section);
  piece += littleEndian(index);
  piece += littleEndian(image.logPosition);
  piece += littleEndian(static_cast<std::uint32_t>(hashes.size()));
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
  for (std::uint32_t hash : hashes) piece += littleEndian(hash);
  // This check also runs over the head check, as the reader's running value does; the padding
  // comes after it and is covered by neither.
  piece += littleEndian(recordCheck(piece));
  piece.resize(roundUpToPage(piece.size()), '\0');
  return piece;
}

}  // namespace vortling
