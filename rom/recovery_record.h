#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vortling {

// The recovery record: a file of the program's own that stands in the
// folder from before the first byte of an image is rewritten until the
// converted image is on the disk and logged. After a crash it tells, for
// every 512-byte sector of the image, whether the sector holds the original
// bytes or the converted ones, so that the next run can finish the job.
//
// Format, integers little-endian:
//   magic        8 bytes  "VORTREC1"
//   device       8 bytes  \ the image's identity and length when the
//   inode        8 bytes   > record was made
//   length       8 bytes  /
//   name length  4 bytes  then the name's bytes: the name as listed
//   sectors      one entry per 512-byte sector of the image, in order:
//                a byte k below 128: the index of the sector's first 4-byte
//                group whose two 16-bit halves differ, then that group's 4
//                bytes in the original order; or k = 255: no such group, the
//                sector reads the same in both orders
//   checksum     8 bytes  over every field before it
// That is about 5 bytes for every 512 bytes of image (under 1 %). A record
// cut short by a crash fails the checksum or ends too early.
//
// A sector is assumed to be written whole by the device: the record cannot
// tell a sector torn inside apart from one written whole, unless the tear
// runs through its recorded group.

inline constexpr std::string_view kRecordName = "vortling.rec";
inline constexpr std::size_t kSectorSize = 512;

// The image a record is about.
struct RecordedImage {
  std::string name;
  FileId id;
  std::uint64_t length = 0;
};

// What tells one sector's two orders apart.
struct SectorKey {
  static constexpr std::uint8_t kNoGroup = 255;
  std::uint8_t group = kNoGroup;  // index of the 4-byte group, or kNoGroup
  std::array<char, 4> original{};
  friend bool operator==(const SectorKey&, const SectorKey&) = default;
};

// The key of one sector in the original order.
SectorKey keyOf(std::span<const char> sector);

enum class SectorState {
  same,       // no recorded group: the sector reads the same both ways
  original,   // the recorded group is as it was
  converted,  // the recorded group has its halves exchanged
  neither,    // something else: torn, or not this image's sector at all
};
SectorState stateOf(std::span<const char> sector, const SectorKey& key);

// A running checksum over the record's fields.
class RecordChecksum {
 public:
  void add(std::uint64_t value);
  void add(std::string_view bytes);
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// Writes a record to `file`: the header, then the keys of the sectors given
// in order, then the checksum. Memory does not depend on the image's size.
class RecordWriter {
 public:
  RecordWriter(OutputFile& file, const RecordedImage& image);
  // `sectors`: the next whole sectors of the image, in the original order.
  void addSectors(std::span<const char> sectors);
  // Writes the checksum and everything still held.
  void finish();

 private:
  void put(std::string_view bytes);

  OutputFile& file_;
  std::string buffer_;
  RecordChecksum checksum_;
};

// Reads a record back, entry by entry, from the start each time it is asked.
class RecordReader {
 public:
  enum class Check {
    valid,     // whole and intact
    cutShort,  // a record of this program's, cut short or damaged
    foreign,   // not a record of this program's at all
  };

  explicit RecordReader(ImageFile& file) : file_(file) {}

  // Reads the whole record once. When valid, image() is its header.
  Check check();
  const RecordedImage& image() const { return image_; }
  // Starts again at the first sector's key.
  void rewind();
  // The next sector's key; only as many times as the image has sectors.
  SectorKey next();

 private:
  bool readHeader(RecordChecksum& checksum);
  bool take(std::span<char> out);
  bool takeKey(SectorKey& key);
  template <typename T>
  bool takeInteger(T& value);

  ImageFile& file_;
  RecordedImage image_;
  std::uint64_t entriesStart_ = 0;
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;
};

}  // namespace vortling
