#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vortling {

// Reads a file from `offset` into `buffer`, returning fewer bytes only at
// its end (as ReadableFile::readAt and OutputFile::readAt do).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<char> buffer)>;

// What a file of CR LF lines turned out to hold.
struct LineScan {
  // A line was refused, or a line is longer than any the check accepts.
  bool refused = false;
  // The bytes up to and including the last CR LF read.
  std::uint64_t wholeLength = 0;
  // The bytes after the last CR LF: a last line cut short, or empty.
  std::string rest;
};

// Reads the file `read` gives from its start, a piece at a time, and hands
// each line that ends in CR LF to `accept`, without its CR LF, until
// `accept` refuses one or the file ends. A CR or LF that is not part of a
// CR LF stays in its line. Reads no further than the first line longer than
// `longestLine` bytes, which is refused, so memory stays small whatever the
// file holds.
LineScan scanLines(const ReadAt& read, const std::function<bool(std::string_view)>& accept,
                   std::size_t longestLine);

}  // namespace vortling
