#pragma once

#include "listing/line_scan.h"

namespace vortling {

// Whether the file `read` gives holds a listing as formatListing writes it,
// or the start of one, cut short at any byte (a full disk, or a run ended
// while it was written): the header line, an empty line, entry lines of up
// to five fields separated by TABs, each a name the listing can carry
// padded with spaces to twelve characters (subdirectories in brackets), and
// the two totals lines, whose counts of files and subdirectories match the
// entries. An empty file is such a start. Reads no more of the file than it
// needs to decide.
bool holdsListing(const ReadAt& read);

}  // namespace vortling
