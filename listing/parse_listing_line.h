#pragma once

#include <string_view>
#include <vector>

#include "listing/listing_entry.h"

namespace vortling {

// The width of an entry's field in the wide listing.
inline constexpr std::size_t kFieldWidth = 12;

// Whether a listed name is a subdirectory's: it begins with "[" and ends
// with "]". A file name that only begins with "[" is a file.
bool isSubdirectoryName(std::string_view name);

// Whether `name` is one of the upper-case names of the program's own files,
// "OUT.DAT", "VORTLING.EXE" and "VORTLING.LOG", which are never handed on.
bool isOwnFileName(std::string_view name);

// Cuts one listing line (without its line end) into the files it names, in
// line order. A line that starts with a space, or is empty, names none. An
// entry line holds up to five entries: the first at the line's start, each
// further one right after a TAB; a position holding a space holds nothing.
// An entry's name runs to the next TAB or the line's end, trailing spaces
// removed. Subdirectories and the program's own file names are dropped.
// Every entry is handed on at most once.
std::vector<ListingEntry> parseListingLine(std::string_view line);

}  // namespace vortling
