#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_id.h"
#include "rom/sector_hash.h"

namespace vortling {

// The recovery record's bytes: what rom/recovery_record.h writes and
// rom/record_reader.h reads.
//
// Integers are little-endian. The file is cut into pages of
// kRecordPage (4096) bytes:
//   page 0, written and flushed, with the folder, before anything else:
//     magic        8 bytes  "VORTREC4"
//     digest       8 bytes  hashesDigest of the run's first image's first
//                           segment's hashes
//     segment      4 bytes  the sectors of that segment
//     name length  4 bytes  then the name's bytes: that image as listed
//     check        8 bytes  recordCheck of the bytes before it
//     zeros up to the end of the page
//   then the pieces of the section of the image being converted, each
//   written twice (its two copies, each starting a page, in one write)
//   before its flush:
//     section      4 bytes  the section's number in this record, from 1
//     index        4 bytes  0 for the section's first piece, then 1, 2, ...
//     log position 8 bytes  the log's length before the image's line, so
//                           that the line is written once whatever follows
//     sectors      4 bytes  how many hashes the piece holds
//     next         8 bytes  hashesDigest of the next piece's hashes, 0 for the
//                           last piece: the hashes are taken a segment
//                           further ahead, so that a record whose later
//                           pieces are gone can tell whether the next
//                           segment is as it was
//     the first piece only, the image when its conversion began:
//       device     8 bytes  its identity,
//       inode      8 bytes
//       length     8 bytes  length,
//       owner      8 bytes  owner (see ImageFile::owner),
//       links      8 bytes  number of names,
//       segment    4 bytes  the sectors of each piece but the last,
//       name length 4 bytes then the name's bytes: the name as listed
//     head check   8 bytes  recordCheck of the bytes before it
//     hashes       4 bytes for each sector, in order: sectorHash of the
//                           sector in the original order
//     check        8 bytes  recordCheck of the piece's bytes before it
//     zeros up to the end of a page
// The next image's section is written over the last one's, from page 1:
// what is left of an earlier section carries a lower number. That is 8
// bytes for every 512 bytes of image (under 2 %), and three pages at least.
//
// What a crash can leave, and what only damage can. By the durable steps
// (rom/recovery_record.h) an image byte is written only once the piece
// with its hash is flushed, a piece only once the one before it is (and
// page 0), and every write ends at a page boundary: a crash leaves at
// most one piece, its section's last, partly on the disk, and the file's
// length a whole number of pages. So a record
// is read as one whose next piece was never flushed (no sector it names
// was written) only when
//   - each piece before it has a whole copy and the file ends at a page
//     boundary, for the record's first section within that piece's two
//     copies; and the segment after the hashes then matches the last
//     piece's `next` in the original order (the recovery checks it);
//   - or no piece is whole, and page 0 is whole with its image's first
//     segment matching its digest, or is all or partly lost in a file no
//     longer than it;
//   - or the newest section's first piece is lost in both copies where the
//     log holds a line at the position its other pieces carry: it was being
//     written over by the next image's section, which never reached the disk.
// Anything else (a piece with no whole copy before one that has, a cut
// inside a page, page 0 lost while pieces stand, a check that holds over
// fields no writer writes, a segment after the hashes not as it was) is
// damage: the record is kept and nothing is written. A damage that reaches
// one copy of a piece is harmless. What cannot be told from a crash: a
// record cut to nothing (as one a crash left as it was created), and the
// last pieces lost by damage while a power cut lost every write to the
// segment after them and kept some to a later one.
// Changing any written byte, recordCheck, sectorHash, hashesDigest,
// kSectorSize or kRecordPage takes a new magic: a record of another
// version ends the run and is kept.

inline constexpr std::size_t kRecordPage = 4096;
inline constexpr std::string_view kRecordMagic = "VORTREC4";
// What every version's magic begins with: a record of another version is
// still one of this program's.
inline constexpr std::string_view kRecordFamily = kRecordMagic.substr(0, 7);
// Names longer than any file system allows mark a damaged record.
inline constexpr std::uint32_t kMaxRecordedNameLength = 4096;
// More hashes than any segment has mark a damaged piece.
inline constexpr std::uint32_t kMaxPieceSectors = 1u << 24;

// The image a record is about.
struct RecordedImage {
  std::string name;
  FileId id;
  std::uint64_t length = 0;
  std::uint64_t owner = 0;
  std::uint64_t links = 1;
  std::uint64_t logPosition = 0;
};

// Whether `bytes`, the first bytes of a file, begin as a record of this
// program's would (empty, and any start of the magic, included).
bool startsLikeRecord(std::string_view bytes);

// The record's check of `bytes`: FNV-1a, 64 bits, from its usual start.
// Each byte's step is a bijection of the running value, so that any one
// changed byte changes the result.
std::uint64_t recordCheck(std::string_view bytes);

// The bytes of one piece (see the format above), padded to whole pages:
// `image` for the first piece (index 0), otherwise only its section's log
// position is used.
std::string encodePiece(std::uint32_t section, std::uint32_t index, const RecordedImage& image,
                        std::uint32_t segmentSectors, std::span<const std::uint32_t> hashes,
                        std::uint64_t next);

// Page 0 (see the format above), padded to a whole page.
std::string encodeFirstPage(std::string_view name, std::uint32_t segmentSectors,
                            std::uint64_t digest);

// The digest of a segment's hashes a piece carries for the next one: the
// record's check of their little-endian bytes.
std::uint64_t hashesDigest(std::span<const std::uint32_t> hashes);

// recordCheck a byte at a time: recordCheck(bytes) is the step applied to
// every byte from kCheckStart.
inline constexpr std::uint64_t kCheckStart = 0xcbf29ce484222325u;
inline std::uint64_t checkStep(std::uint64_t check, char c) {
  return (check ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
}

// `bytes` rounded up to whole pages.
std::uint64_t roundUpToPage(std::uint64_t bytes);

// The bytes of one copy of a piece, padding included.
std::uint64_t pieceBytes(bool first, std::size_t nameLength, std::uint64_t sectors);

}  // namespace vortling
