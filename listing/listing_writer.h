#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vortling {

// Why the listing's line format cannot carry a name so that the parser
// hands back that same file.
enum class Unlistable {
  lineBreak,  // it holds a TAB, CR or LF, which end entries and lines
  edgeSpace,  // it begins or ends with a space, which the parser skips or cuts
  bracketed,  // a file name that begins with "[" and ends with "]" reads as a subdirectory
  ownName,    // a file named like the program's own files, which the parser drops
};

// Why `entry` cannot be listed; nothing when it can. A subdirectory is
// written in brackets, so only a TAB, CR or LF keeps it out.
std::optional<Unlistable> whyUnlistable(const DirectoryEntry& entry);

// A file the listing leaves out because of its name.
struct UnlistedFile {
  std::string name;
  Unlistable reason;
  friend bool operator==(const UnlistedFile&, const UnlistedFile&) = default;
};

// The files among `entries` (never subdirectories) that formatListing
// leaves out because of their names, in byte order of their names. Entries
// whose identity is in `excluded` are not among them.
std::vector<UnlistedFile> unlistedFiles(std::span<const DirectoryEntry> entries,
                                        std::span<const FileId> excluded);

// The wide listing of `entries`, as the lines the parser reads, each ending
// in CR LF: a header and a totals line that start with a space, and entry
// lines of up to five entries separated by TABs, each padded with spaces to
// twelve characters, subdirectories in brackets, in byte order of their
// names. Entries whose identity is in `excluded`, and names the format
// cannot carry, are left out.
std::string formatListing(std::vector<DirectoryEntry> entries, std::span<const FileId> excluded);

}  // namespace vortling
