/*
 * Splits a listing line at its TABs and keeps the entries that name files. Each piece is trimmed
 * first and then tested by the two name predicates, which therefore see no padding. The comparison
 * with own names is exact, case included.
 */
#include "listing/parse_listing_line.h"

#include <array>

namespace vortling {
namespace {

constexpr std::size_t kMaxEntries = 5;
constexpr std::array<std::string_view, 3> kOwnFiles = {"OUT.DAT", "VORTLING.EXE", "VORTLING.LOG"};

}  // namespace

bool isSubdirectoryName(std::string_view name) {
  // The size test keeps front() and back() off an empty name.
  return name.size() >= 2 && name.front() == '[' && name.back() == ']';
}

bool isOwnFileName(std::string_view name) {
  for (std::string_view own : kOwnFiles) {
    if (name == own) return true;
  }
  return false;
}

std::vector<ListingEntry> parseListingLine(std::string_view line) {
  std::vector<ListingEntry> entries;
  if (line.empty() || line[0] == ' ') return entries;

  std::size_t position = 0;
  // Counts positions, not kept entries, so a dropped subdirectory still uses up one of the five.
  for (std::size_t n = 0; n < kMaxEntries; ++n) {
    std::size_t tab = line.find('\t', position);
    std::string_view text =
        line.substr(position, tab == std::string_view::npos ? line.npos : tab - position);
    if (!text.empty() && text[0] != ' ') {
      std::string_view name = text.substr(0, text.find_last_not_of(' ') + 1);
      if (!isSubdirectoryName(name) && !isOwnFileName(name)) {
        std::string field(name);
        if (field.size() < kFieldWidth) field.resize(kFieldWidth, ' ');
        entries.push_back(ListingEntry{std::move(field), std::string(name)});
      }
    }
    // After the line's last TAB no further entry starts.
    if (tab == std::string_view::npos) break;
    // May equal the line's length after a closing TAB; substr then gives an empty piece.
    position = tab + 1;
  }
  return entries;
}

}  // namespace vortling
