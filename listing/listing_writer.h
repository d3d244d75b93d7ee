#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vortling {

// Whether the listing's line format carries `name` exactly, so that the
// parser gives back the same name: no control characters (TAB, CR and LF
// among them), no leading or trailing space, and for a file no "[" first
// (that would read as a subdirectory).
bool isListable(const DirectoryEntry& entry);

// The wide listing of `entries`, as the lines the parser reads, each ending
// in CR LF: a header and a totals line that start with a space, and entry
// lines of up to five entries separated by TABs, each padded with spaces to
// twelve characters, subdirectories in brackets, in byte order of their
// names. Entries whose identity is in `excluded`, and names the format
// cannot carry, are left out.
std::string formatListing(std::vector<DirectoryEntry> entries, std::span<const FileId> excluded);

}  // namespace vortling
