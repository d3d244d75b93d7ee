#include "listing/line_scan.h"

#include <vector>

namespace vortling {
namespace {

constexpr std::size_t kPieceSize = 16384;
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

LineScan scanLines(const ReadAt& read, const std::function<bool(std::string_view)>& accept,
                   std::size_t longestLine) {
  LineScan scan;
  std::string pending;  // read but not yet handed on: a line not yet ended
  std::vector<char> piece(kPieceSize);
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t n = read(offset, piece);
    if (n == 0) break;
    offset += n;
    pending.append(piece.data(), n);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find(kLineEnd, start)) != std::string::npos;
         start = end + kLineEnd.size()) {
      if (end - start > longestLine ||
          !accept(std::string_view(pending).substr(start, end - start))) {
        scan.refused = true;
        return scan;
      }
      scan.wholeLength += end + kLineEnd.size() - start;
    }
    pending.erase(0, start);
    // One byte more than the longest line: its CR may wait for its LF.
    if (pending.size() > longestLine + 1) {
      scan.refused = true;
      return scan;
    }
  }
  scan.rest = std::move(pending);
  return scan;
}

}  // namespace vortling
