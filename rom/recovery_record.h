#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/own_file_names.h"
#include "platform/file_system.h"

namespace vortling {

// The recovery record: a file of the program's own that stands in the
// folder from before the first byte of an image is rewritten until the
// converted image and its log line are on the disk. After a crash it
// tells, for every 512-byte sector of the image, whether the sector holds
// the original bytes or the converted ones, so that the next run can
// finish the job.
//
// The steps of one conversion, each on the disk before the next begins:
//   1. the record is written under kTemporaryRecordName and flushed;
//   2. it is renamed to kRecordName and the folder is flushed, so that
//      kRecordName is either absent or whole (a crash before the rename
//      leaves only the temporary name, and no image byte written);
//   3. the image is rewritten and flushed;
//   4. the log line is appended and flushed;
//   5. the record is removed.
//
// Format, integers little-endian:
//   magic          8 bytes  "VORTREC2"
//   device         8 bytes  the image when the record was made: its
//   inode          8 bytes  identity,
//   length         8 bytes  length,
//   owner          8 bytes  owner (see ImageFile::owner)
//   links          8 bytes  and number of names
//   log position   8 bytes  the log's length before the image's line, so
//                           that the line is written once whatever follows
//   name length    4 bytes  then the name's bytes: the name as listed
//   header check   8 bytes  over the header's fields, so that the name can
//                           be trusted when the rest is damaged
//   sectors        4 bytes for each 512-byte sector of the image, in order:
//                  sectorHash of the sector in the original order
//   checksum       8 bytes  over the header check and every sector's hash
// That is 4 bytes for every 512 bytes of image (under 1 %).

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

// Rebuilds a sector in neither order into its converted form when one cut
// explains it: the bytes before a 4-byte boundary in one order and the
// rest in the other, as a write torn inside the sector leaves it. Returns
// false, changing nothing, when no such cut does. (A cut inside a 4-byte
// group loses two of the group's original bytes: that sector cannot be
// rebuilt.)
bool rebuildTorn(std::span<char> sector, std::uint32_t hash);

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

// Writes a record to `file`: the header, then the hashes of the sectors
// given in order, then the checksum. Memory does not depend on the image's
// size.
class RecordWriter {
 public:
  RecordWriter(NewFile& file, const RecordedImage& image);
  // `sectors`: the next whole sectors of the image, in the original order.
  void addSectors(std::span<const char> sectors);
  // Writes the checksum and everything still held.
  void finish();

 private:
  void put(std::string_view bytes);

  NewFile& file_;
  std::string buffer_;
  RecordChecksum checksum_;
};

// Reads a record back, sector by sector, from the start each time it is
// asked.
class RecordReader {
 public:
  enum class Check {
    valid,    // whole and intact
    damaged,  // a record of this program's that fails its checks
    foreign,  // not a record of this program's at all
  };

  explicit RecordReader(ReadableFile& file) : file_(file) {}

  // Reads the whole record once. When valid, image() is its header; when
  // damaged, headerIntact() says whether image() can still be trusted.
  Check check();
  const RecordedImage& image() const { return image_; }
  bool headerIntact() const { return headerIntact_; }
  // Starts again at the first sector's hash.
  void rewind();
  // The next sector's hash; only as many times as the image has sectors.
  std::uint32_t next();

 private:
  bool readHeader();
  bool take(std::span<char> out);
  template <typename T>
  bool takeInteger(T& value);

  ReadableFile& file_;
  RecordedImage image_;
  bool headerIntact_ = false;
  std::uint64_t entriesStart_ = 0;
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;
};

}  // namespace vortling
