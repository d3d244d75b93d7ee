#pragma once

#include <cstdint>

namespace vortling {

// Which file an open file or a directory entry is, whatever name reaches it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

}  // namespace vortling
