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
// Format, integers little-endian:
//   magic          8 bytes  "VORTREC3"
//   then the entry of the image being converted:
//     device       8 bytes  the image when its conversion began: its
//     inode        8 bytes  identity,
//     length       8 bytes  length,
//     owner        8 bytes  owner (see ImageFile::owner)
//     links        8 bytes  and number of names
//     log position 8 bytes  the log's length before the image's line, so
//                           that the line is written once whatever follows
//     name length  4 bytes  then the name's bytes: the name as listed
//     header check 8 bytes  over the header's fields
//     then its segments, in order, until they cover the image:
//       sectors    4 bytes  how many sectors the segment has
//       keys       4 bytes for each of them, in order: sectorHash of the
//                  sector in the original order
//       check      8 bytes  over the check before it (the header check
//                           for the first segment), the count and the keys
// That is 4 bytes for every 512 bytes of image (under 1 %).
//
// An image byte is written only once the piece with its key is flushed. So
// a piece that fails its check, and all that follows it (an earlier image's
// entry, or a part of one, may follow), is one whose flush never finished:
// no sector it names was written. An entry whose header or first segment
// fails its check is one whose image was never written at all.

inline constexpr std::size_t kSectorSize = 512;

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

// A running checksum over the record's fields.
class RecordChecksum {
 public:
  void add(std::uint64_t value);
  void add(std::string_view bytes);
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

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

  // Writes the entry of `image` with the keys of its first sectors, and
  // returns when they are on the disk. The first entry creates the record
  // (failing when anything stands at its name) and puts its name on the
  // disk too.
  void beginImage(const RecordedImage& image, std::span<const std::uint32_t> keys);
  // Writes the keys of the image's next sectors after the entry's last
  // piece, and returns when they are on the disk.
  void addKeys(std::span<const std::uint32_t> keys);
  // Removes the record, when there is one: every image it names is
  // converted and logged, or as it was.
  void remove();

  const SegmentPlan& plan() const { return plan_; }

 private:
  void writeSegment(std::span<const std::uint32_t> keys);

  FileSystem& files_;
  SegmentPlan plan_;
  std::unique_ptr<NewFile> file_;
  FileId id_;
  std::uint64_t position_ = 0;  // where the entry's next piece goes
  std::uint64_t check_ = 0;     // the check of the entry's last piece
  std::string buffer_;
};

// Reads a record back: its image, and the keys of that image's sectors.
class RecordReader {
 public:
  enum class Check {
    valid,       // whole as far as it goes: image() is its image
    unfinished,  // its entry never reached the disk: its image was never
                 // written
    damaged,     // a record of this program's that cannot be read, such
                 // as one of another version
    foreign,     // not a record of this program's at all
  };

  explicit RecordReader(ReadableFile& file) : file_(file) {}

  // Reads the whole record once.
  Check check();
  // When valid: the record's image, and how many of its sectors, from the
  // first, have their keys. No sector after those was written. When
  // unfinished, headerIntact() says whether image() is an entry's whole
  // header all the same.
  const RecordedImage& image() const { return image_; }
  std::uint64_t sectorsWithKeys() const { return sectorsWithKeys_; }
  bool headerIntact() const { return headerIntact_; }
  // Starts again at the image's first key.
  void rewind();
  // The next sector's key; only as many times as sectorsWithKeys().
  std::uint32_t next();

 private:
  struct Segment {
    std::uint64_t position;  // of its first key in the file
    std::uint32_t sectors;
  };
  // Reads an entry's header into `image`; false when it is not whole.
  bool readHeader(RecordedImage& image, std::uint64_t& check);
  // Reads the segments that follow, as far as they hold, into segments_;
  // returns how many sectors they have.
  std::uint64_t readSegments(std::uint64_t check);
  bool take(std::span<char> out);
  template <typename T>
  bool takeInteger(T& value);

  ReadableFile& file_;
  RecordedImage image_;
  std::uint64_t sectorsWithKeys_ = 0;
  bool headerIntact_ = false;
  std::vector<Segment> segments_;
  std::size_t segment_ = 0;  // next() reads from this segment,
  std::uint32_t taken_ = 0;  // after this many of its keys
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;
};

}  // namespace vortling
