#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/own_file_names.h"
#include "platform/file_system.h"
#include "rom/segment_plan.h"

namespace vortling {

// The recovery record: a file of the program's own that stands in the
// folder from before the first byte of the run's first converted image is
// rewritten until the run ends. For the image being converted it tells,
// for every 512-byte sector, whether the sector holds the original bytes
// or the converted ones, so that after a crash the next run can finish the
// job.
//
// The steps of one conversion, each on the disk before the next begins:
//   1. the image's entry and the keys of its first segment are written
//      over the record's entry, from its start, and flushed (the run's
//      first image creates the record and flushes the folder too, so that
//      its name is on the disk); the image before it is converted and
//      logged, and needs the record no more;
//   2. each segment is rewritten only once its keys are on the disk: the
//      keys of the next segment are taken while the current one is
//      rewritten, and written after the entry's last piece and flushed
//      before it is written;
//   3. the image is flushed;
//   4. the log line is appended and flushed.
// The record is removed when the run ends. A crash at any moment leaves
// the image untouched, or converted and logged, or a record whose last
// entry tells the next run how to finish the image.
//
// Format, integers little-endian. The file is cut into blocks of
// kRecordBlock (4096) bytes:
//   block 0, written and flushed, with the folder, before anything else:
//     magic        8 bytes  "VORTREC4"
//     digest       8 bytes  keysDigest of the run's first image's first
//                           segment's keys
//     segment      4 bytes  the sectors of that segment
//     name length  4 bytes  then the name's bytes: that image as listed
//     check        8 bytes  recordCheck of the bytes before it
//     zeros up to the end of the block
//   then the pieces of the entry of the image being converted, each
//   written twice (its two copies, each starting a block, in one write)
//   before its flush:
//     entry        4 bytes  the entry's number in this record, from 1
//     index        4 bytes  0 for the entry's first piece, then 1, 2, ...
//     log position 8 bytes  the log's length before the image's line, so
//                           that the line is written once whatever follows
//     sectors      4 bytes  how many keys the piece holds
//     next         8 bytes  keysDigest of the next piece's keys, 0 for the
//                           last piece: the keys are taken a segment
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
//     keys         4 bytes for each sector, in order: sectorHash of the
//                           sector in the original order
//     check        8 bytes  recordCheck of the piece's bytes before it
//     zeros up to the end of a block
// The next image's entry is written over the last one's, from block 1:
// what is left of an earlier entry carries a lower number. That is 8
// bytes for every 512 bytes of image (under 2 %), and three blocks at least.
//
// What a crash can leave, and what only damage can. An image byte is
// written only once the piece with its key is flushed, a piece only once
// the one before it is (and block 0), and every write ends at a block
// boundary: a crash leaves at most one piece, its entry's last, partly on
// the disk, and the file's length a whole number of blocks. So a record
// is read as one whose next piece was never flushed (no sector it names
// was written) only when
//   - each piece before it has a whole copy and the file ends at a block
//     boundary, for the record's first entry within that piece's two
//     copies; and the segment after the keys then matches the last
//     piece's `next` in the original order (the recovery checks it);
//   - or no piece is whole, and block 0 is whole with its image's first
//     segment matching its digest, or is all or partly lost in a file no
//     longer than it;
//   - or the newest entry's first piece is lost in both copies where the
//     log holds a line at the position its other pieces carry: it was being
//     written over by the next image's entry, which never reached the disk.
// Anything else (a piece with no whole copy before one that has, a cut
// inside a block, block 0 lost while pieces stand, a check that holds over
// fields no writer writes, a segment after the keys not as it was) is
// damage: the record is kept and nothing is written. A damage that reaches
// one copy of a piece is harmless. What cannot be told from a crash: a
// record cut to nothing (as one a crash left as it was created), and the
// last pieces lost by damage while a power cut lost every write to the
// segment after them and kept some to a later one.
// Changing any written byte, recordCheck, sectorHash, keysDigest,
// kSectorSize or kRecordBlock takes a new magic: a record of another
// version ends the run and is kept.

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kRecordBlock = 4096;

// The image a record is about.
struct RecordedImage {
  std::string name;
  FileId id;
  std::uint64_t length = 0;
  std::uint64_t owner = 0;
  std::uint64_t links = 1;
  std::uint64_t logPosition = 0;
};

// A 32-bit hash of one whole sector: any change to the sector's bytes, a
// sector torn anywhere among them, changes it but by a chance of 2^-32.
std::uint32_t sectorHash(std::span<const char> sector);

enum class SectorState {
  original,   // the sector's hash is the recorded one
  converted,  // the hash of its converted form is
  neither,    // torn, or not this image's sector at all
};
SectorState stateOf(std::span<const char> sector, std::uint32_t hash);

// Rebuilds a sector in neither order into the order `wanted` (original or
// converted) when the tears a write leaves explain it: one cut, the bytes
// before a 4-byte boundary in one order and the rest in the other, as a
// conversion's write torn inside the sector leaves it; or two, a stretch of
// 4-byte groups in the other order between two in the order wanted, as a
// recovery's write of the sector in that order leaves it when it is torn
// too. Returns false, changing nothing, when no such cut does. (A cut
// inside a 4-byte group loses two of the group's original bytes: that
// sector cannot be rebuilt.) Of the 8,255 ways tried, a wrong one matches
// the hash by a chance of 2^-32 each.
bool rebuildTorn(std::span<char> sector, std::uint32_t hash, SectorState wanted);

// Whether `bytes`, the first bytes of a file, begin as a record of this
// program's would (empty, and any start of the magic, included).
bool startsLikeRecord(std::string_view bytes);

// The record's check of `bytes`: FNV-1a, 64 bits, from its usual start.
// Each byte's step is a bijection of the running value, so that any one
// changed byte changes the result.
std::uint64_t recordCheck(std::string_view bytes);

// The bytes of one piece (see the format above), padded to whole blocks:
// `image` for the first piece (index 0), otherwise only its entry's log
// position is used.
std::string encodePiece(std::uint32_t entry, std::uint32_t index, const RecordedImage& image,
                        std::uint32_t segmentSectors, std::span<const std::uint32_t> keys,
                        std::uint64_t next);

// Block 0 (see the format above), padded to a whole block.
std::string encodeFirstBlock(std::string_view name, std::uint32_t segmentSectors,
                             std::uint64_t digest);

// The digest of a segment's keys a piece carries for the next one: the
// record's check of their little-endian bytes.
std::uint64_t keysDigest(std::span<const std::uint32_t> keys);

// The run's recovery record, as the conversions write it. It is made by
// the first image's entry and stays open; each image's entry is written
// over the one before. Memory does not depend on the images' sizes.
class RecoveryRecord {
 public:
  // Its images are cut into segments by `plan`.
  explicit RecoveryRecord(FileSystem& files, SegmentPlan plan = defaultSegmentPlan())
      : files_(files), plan_(plan) {}
  // Closes the record and keeps it: only remove() takes it away.
  ~RecoveryRecord();
  RecoveryRecord(const RecoveryRecord&) = delete;
  RecoveryRecord& operator=(const RecoveryRecord&) = delete;

  // Writes the entry of `image` with the keys of its first sectors, a
  // piece of `segmentSectors` keys but for the last, and returns when they
  // are on the disk; `next` as for addKeys. The first entry creates the record
  // (failing when anything stands at its name) and puts its name on the
  // disk too.
  void beginImage(const RecordedImage& image, std::uint32_t segmentSectors,
                  std::span<const std::uint32_t> keys, std::uint64_t next);
  // Writes the keys of the image's next sectors after the entry's last
  // piece, and returns when they are on the disk. `next` is keysDigest of
  // the keys of the piece after them, 0 when there is none.
  void addKeys(std::span<const std::uint32_t> keys, std::uint64_t next);
  // Removes the record, when there is one: every image it names is
  // converted and logged, or as it was.
  void remove();
  // Says that the image of the last entry is converted and its log line on
  // the disk: until the next entry the record stands for nothing left to do.
  void imageLogged() { imageLogged_ = true; }
  // Whether the record stands in the folder for an image that may not be
  // converted and logged: from beginImage until imageLogged or remove. A
  // failure that ends the run meanwhile leaves it for the next run.
  bool needed() const { return file_ != nullptr && !imageLogged_; }

  const SegmentPlan& plan() const { return plan_; }

 private:
  // Writes both copies of `piece` at position_, and flushes them.
  void writeTwice(const std::string& piece);

  FileSystem& files_;
  SegmentPlan plan_;
  std::unique_ptr<NewFile> file_;
  FileId id_;
  std::uint32_t entry_ = 0;     // the number of the entry being written
  std::uint32_t index_ = 0;     // of its last piece
  RecordedImage image_;         // its image
  std::uint64_t position_ = 0;  // where the entry's next piece goes
  std::string buffer_;
  bool imageLogged_ = false;  // the last entry's image is converted and logged
};

// Reads a record back: its image, and the keys of that image's sectors.
class RecordReader {
 public:
  enum class Check {
    valid,       // whole as far as it goes: image() is its image
    unfinished,  // no piece of it reached the disk whole: no image byte was
                 // written, if firstImage()'s first segment is as it was
    // Its newest entry has whole pieces but no whole first piece: that
    // piece was being written over by the next image's entry, which never
    // reached the disk, if the log holds a line at logPosition() (the
    // entry's image was logged first); damaged otherwise.
    overwritten,
    damaged,  // a record of this program's that cannot be trusted: damaged
              // after it reached the disk, or of another version
    foreign,  // not a record of this program's at all
  };

  explicit RecordReader(ReadableFile& file) : file_(file) {}

  // Reads the whole record once.
  Check check();
  // When valid: the record's image, and how many of its sectors, from the
  // first, have their keys. No sector after those was written.
  const RecordedImage& image() const { return image_; }
  std::uint64_t sectorsWithKeys() const { return sectorsWithKeys_; }
  // When valid: the sectors of each piece but the last, and the digest of
  // the keys of the piece after the last whole one (see keysDigest).
  std::uint32_t segmentSectors() const { return segmentSectors_; }
  std::uint64_t nextDigest() const { return pieces_.back().next; }
  // The run's first image as block 0 names it, when block 0 is whole (an
  // empty name otherwise): when unfinished, that image's first segment is
  // as it was, or the record was damaged since.
  struct FirstImage {
    std::string name;
    std::uint32_t segmentSectors = 0;
    std::uint64_t digest = 0;
  };
  const FirstImage& firstImage() const { return first_; }
  // When overwritten: the log position its newest entry's pieces carry.
  std::uint64_t logPosition() const { return image_.logPosition; }
  // Starts again at the image's first key.
  void rewind();
  // The next sector's key; only as many times as sectorsWithKeys().
  std::uint32_t next();

 private:
  struct Piece {
    std::uint32_t entry = 0;
    std::uint32_t index = 0;
    std::uint64_t logPosition = 0;
    std::uint32_t sectors = 0;
    std::uint64_t next = 0;
    std::uint64_t keys = 0;  // the position of its first key in the file
    std::uint64_t end = 0;   // of its copy, padding included
    bool first = false;      // index 0: image and segment are read
    RecordedImage image;
    std::uint32_t segment = 0;
  };
  // Reads block 0's fields into first_: false when they are not whole.
  bool readFirstBlock();
  // Reads a whole copy of a piece at `position`: false when there is none.
  bool readPiece(std::uint64_t position, Piece& piece);
  // The check of what the scan found.
  Check judge(const std::vector<Piece>& found, std::uint64_t length);
  bool take(std::span<char> out);
  template <typename T>
  bool takeInteger(T& value, std::uint64_t& check);

  ReadableFile& file_;
  RecordedImage image_;
  std::uint64_t sectorsWithKeys_ = 0;
  std::uint32_t segmentSectors_ = 0;
  FirstImage first_;
  std::vector<Piece> pieces_;  // of the entry read, in order
  std::size_t piece_ = 0;      // next() reads from this piece,
  std::uint32_t taken_ = 0;    // after this many of its keys
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;
};

}  // namespace vortling
