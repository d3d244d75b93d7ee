#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "rom/record_reader.h"
#include "tests/support/fake_file_system.h"

namespace vortling {

// The hashes (sectorHash) of the whole sectors of `length` bytes of `image`
// from `offset`.
inline std::vector<std::uint32_t> hashesOf(std::string_view image, std::uint64_t offset,
                                           std::uint64_t length) {
  std::vector<std::uint32_t> hashes;
  for (std::uint64_t at = offset; at + kSectorSize <= offset + length; at += kSectorSize) {
    hashes.push_back(sectorHash(image.substr(at, kSectorSize)));
  }
  return hashes;
}

// The recovery record of `files` as its disk holds it (what was flushed),
// read back on its own.
class RecordOnTheDisk {
  // Declared first: made before the reader that reads them.
  FakeFileSystem disk_;
  std::unique_ptr<ReadableFile> file_;

 public:
  explicit RecordOnTheDisk(const FakeFileSystem& files)
      : file_(open(disk_, files)), reader(*file_) {}
  RecordOnTheDisk(const RecordOnTheDisk&) = delete;
  RecordOnTheDisk& operator=(const RecordOnTheDisk&) = delete;

  RecordReader reader;

 private:
  static std::unique_ptr<ReadableFile> open(FakeFileSystem& disk, const FakeFileSystem& files) {
    disk.addFile("vortling.rec", files.nodes.at("vortling.rec")->durableData);
    return disk.openToRead("vortling.rec");
  }
};

}  // namespace vortling
