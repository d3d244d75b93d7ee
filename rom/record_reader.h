#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "rom/record_format.h"

namespace vortling {

// Reads a record back: its image, and the hashes of that image's sectors.
class RecordReader {
 public:
  enum class Check {
    valid,       // whole as far as it goes: image() is its image
    unfinished,  // no piece of it reached the disk whole: no image byte was
                 // written, if firstImage()'s first segment is as it was
    // Its newest section has whole pieces but no whole first piece: that
    // piece was being written over by the next image's section, which never
    // reached the disk, if the log holds a line at logPosition() (the
    // section's image was logged first); damaged otherwise.
    overwritten,
    damaged,  // a record of this program's that cannot be trusted: damaged
              // after it reached the disk, or of another version
    foreign,  // not a record of this program's at all
  };

  explicit RecordReader(ReadableFile& file) : file_(file) {}

  // Reads the whole record once.
  Check check();
  // When valid: the record's image, and how many of its sectors, from the
  // first, have their hashes. No sector after those was written.
  const RecordedImage& image() const { return image_; }
  std::uint64_t sectorsWithHashes() const { return sectorsWithHashes_; }
  // When valid: the sectors of each piece but the last, and the digest of
  // the hashes of the piece after the last whole one (see hashesDigest).
  std::uint32_t segmentSectors() const { return segmentSectors_; }
  std::uint64_t nextDigest() const { return pieces_.back().next; }
  // The run's first image as page 0 names it, when page 0 is whole (an
  // empty name otherwise): when unfinished, that image's first segment is
  // as it was, or the record was damaged since.
  struct FirstImage {
    std::string name;
    std::uint32_t segmentSectors = 0;
    std::uint64_t digest = 0;
  };
  const FirstImage& firstImage() const { return first_; }
  // When overwritten: the log position its newest section's pieces carry.
  std::uint64_t logPosition() const { return image_.logPosition; }
  // Starts again at the image's first hash.
  void rewind();
  // The next sector's hash; only as many times as sectorsWithHashes().
  std::uint32_t next();

 private:
  struct Piece {
    std::uint32_t section = 0;
    std::uint32_t index = 0;
    std::uint64_t logPosition = 0;
    std::uint32_t sectors = 0;
    std::uint64_t next = 0;
    std::uint64_t hashes = 0;  // the position of its first hash in the file
    std::uint64_t end = 0;     // of its copy, padding included
    bool first = false;        // index 0: image and segment are read
    RecordedImage image;
    std::uint32_t segment = 0;
  };
  // Reads page 0's fields into first_: false when they are not whole.
  bool readFirstPage();
  // Reads a whole copy of a piece at `position`: false when there is none.
  bool readPiece(std::uint64_t position, Piece& piece);
  // The check of what the scan found.
  Check judge(const std::vector<Piece>& found, std::uint64_t length);
  bool take(std::span<char> out);
  template <typename T>
  bool takeInteger(T& value, std::uint64_t& check);

  ReadableFile& file_;
  RecordedImage image_;
  std::uint64_t sectorsWithHashes_ = 0;
  std::uint32_t segmentSectors_ = 0;
  FirstImage first_;
  std::vector<Piece> pieces_;  // of the section read, in order
  std::size_t piece_ = 0;      // next() reads from this piece,
  std::uint32_t taken_ = 0;    // after this many of its hashes
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;
};

}  // namespace vortling
