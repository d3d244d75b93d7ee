#include "listing/parse_listing_line.h"

#include "listing/listing_format.h"

namespace vortling {

std::vector<ListingEntry> parseListingLine(std::string_view line) {
  std::vector<ListingEntry> entries;
  if (line.empty() || line[0] == ' ') return entries;

  std::size_t position = 0;
  for (std::size_t n = 0; n < kEntriesPerLine; ++n) {
    std::size_t tab = line.find('\t', position);
    std::string_view text =
        line.substr(position, tab == std::string_view::npos ? line.npos : tab - position);
    if (!text.empty() && text[0] != ' ') {
      std::string_view name = nameOf(text);
      if (!isSubdirectoryName(name) && !isOwnFileName(name)) {
        entries.push_back(ListingEntry{fieldOf(name), std::string(name)});
      }
    }
    // After the line's last TAB no further entry starts.
    if (tab == std::string_view::npos) break;
    position = tab + 1;
  }
  return entries;
}

}  // namespace vortling
