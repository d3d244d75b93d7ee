// Feeds arbitrary bytes to the checks the run makes before it replaces a
// listing file or appends to a log, as the content of such a file; then
// takes the names the listing parser finds in the bytes and checks that the
// listing and the log lines the program writes for them pass those checks,
// whole and (the listing) cut short anywhere.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "listing/folder_name.h"
#include "listing/line_scan.h"
#include "listing/listing_check.h"
#include "listing/listing_format.h"
#include "listing/parse_listing_line.h"
#include "rom/log_check.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

vortling::ReadAt readerOf(std::string_view text) {
  return [text](std::uint64_t offset, std::span<char> buffer) -> std::size_t {
    if (offset >= text.size()) return 0;
    std::size_t n = std::min<std::size_t>(buffer.size(), text.size() - offset);
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortling;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  holdsListing(readerOf(text));
  LineScan scan = scanLines(readerOf(text), isLogLine, 4096);
  require(scan.wholeLength <= size);
  if (!scan.refused) require(scan.wholeLength + scan.rest.size() == size);
  isLogLineStart(scan.rest);

  std::vector<DirectoryEntry> files;
  std::uint64_t inode = 1;
  forEachLine(text, [&](std::string_view line) {
    for (const ListingEntry& entry : parseListingLine(line)) {
      DirectoryEntry file{entry.name, inode % 3 == 0 ? EntryKind::directory : EntryKind::file,
                          FileId{1, inode}};
      ++inode;
      // Only names a directory can hold, and the listing can carry.
      if (whyUnlistable(file.name, file.kind) || !isNameOfThisFolder(entry.name)) continue;
      files.push_back(file);
      if (file.kind == EntryKind::file) {
        std::string logged = logLine(entry.field);
        require(isLogLine(std::string_view(logged).substr(0, logged.size() - 2)));
      }
    }
  });
  std::string listing = formatListing(files, {});
  require(holdsListing(readerOf(listing)));
  for (std::size_t cut = 0; cut < listing.size(); cut += 1 + listing.size() / 64) {
    require(holdsListing(readerOf(std::string_view(listing).substr(0, cut))));
  }
  return 0;
}
