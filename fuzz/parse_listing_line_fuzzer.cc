// Feeds arbitrary lines to the listing line parser and checks what every
// caller relies on; then writes the parsed names as a listing and checks
// that the parser reads back exactly the names the format can carry, and
// that every other name is among those the writer says it left out.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_format.h"
#include "listing/parse_listing_line.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> readBack(const std::string& listing) {
  // Every line ends in CR LF.
  require(listing.ends_with(vortling::kLineEnd));
  require(std::count(listing.begin(), listing.end(), '\n') ==
          std::count(listing.begin(), listing.end(), '\r'));
  std::vector<std::string> names;
  vortling::forEachLine(listing, [&](std::string_view line) {
    for (const auto& entry : vortling::parseListingLine(line)) names.push_back(entry.name);
  });
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortling;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::vector<ListingEntry> entries = parseListingLine(line);

  require(entries.size() <= 5);
  if (line.empty() || line[0] == ' ') require(entries.empty());
  std::vector<DirectoryEntry> files;
  std::uint64_t inode = 1;
  for (const ListingEntry& entry : entries) {
    const std::string& name = entry.name;
    require(!name.empty());
    require(name.front() != ' ' && name.back() != ' ');
    require(!(name.size() >= 2 && name.front() == '[' && name.back() == ']'));
    require(name.find('\t') == std::string::npos);
    require(name != "OUT.DAT" && name != "VORTLING.EXE" && name != "VORTLING.LOG");
    require(line.find(name) != std::string_view::npos);
    require(entry.field.size() == std::max<std::size_t>(name.size(), kFieldWidth));
    require(entry.field.compare(0, name.size(), name) == 0);
    require(entry.field.find_first_not_of(' ', name.size()) == std::string::npos);
    files.push_back(DirectoryEntry{name, EntryKind::file, FileId{1, inode++}});
  }

  // Every file is read back exactly or named as left out, never both.
  std::vector<std::string> expected;
  for (const DirectoryEntry& file : files) expected.push_back(file.name);
  std::sort(expected.begin(), expected.end());
  // The same name twice on a line is two entries, and two directory entries.
  const std::vector<std::string> listed = readBack(formatListing(files, {}));
  std::vector<std::string> accounted = listed;
  for (const UnlistedFile& unlisted : unlistedFiles(files, {})) {
    require(std::find(listed.begin(), listed.end(), unlisted.name) == listed.end());
    accounted.push_back(unlisted.name);
  }
  std::sort(accounted.begin(), accounted.end());
  require(accounted == expected);
  return 0;
}
