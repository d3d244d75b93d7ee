#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vortling {

// The wide listing the run works through: lines of up to kEntriesPerLine
// entries separated by TABs, each entry the name padded with spaces to
// kFieldWidth characters (subdirectories in brackets), each line ending in
// kLineEnd; header and totals lines start with a space. formatListing
// writes it; parseListingLine reads one of its lines.
inline constexpr std::size_t kFieldWidth = 12;
inline constexpr std::size_t kEntriesPerLine = 5;
inline constexpr std::string_view kLineEnd = "\r\n";

// The first line, then an empty one; entry lines follow, then the totals.
inline constexpr std::string_view kHeaderLine = " Directory of .";
// The files' totals line. Listings of earlier versions go on after it with
// kBytesGap, the files' bytes and kBytesEnd.
std::string filesTotalLine(std::uint64_t files);
inline constexpr std::string_view kBytesGap = "    ";
inline constexpr std::string_view kBytesEnd = " bytes";
// The last line.
std::string directoriesTotalLine(std::uint64_t directories);

// An entry's field: `name` padded with spaces to kFieldWidth characters, or
// a longer name as it is. It starts every report and log line about a file.
std::string fieldOf(std::string_view name);
// The name a field holds: the field without its trailing spaces.
std::string_view nameOf(std::string_view field);
// Whether `field` is what fieldOf gives for some name.
bool isField(std::string_view field);

// Whether a listed name is a subdirectory's: it begins with "[" and ends
// with "]". A file name that only begins with "[" is a file.
bool isSubdirectoryName(std::string_view name);

// Whether `name` is one of the upper-case names of the program's own files,
// "OUT.DAT", "VORTLING.EXE" and "VORTLING.LOG", which are never handed on.
bool isOwnFileName(std::string_view name);

// Calls `visit` with each line of `text` in order, without its CR LF or LF.
void forEachLine(std::string_view text, const std::function<void(std::string_view)>& visit);

// Why the listing's line format cannot carry a name so that the parser
// hands back that same file.
enum class Unlistable {
  lineBreak,  // it holds a TAB, CR or LF, which end entries and lines
  edgeSpace,  // it begins or ends with a space, which the parser skips or cuts
  bracketed,  // a file name that begins with "[" and ends with "]" reads as a subdirectory
  ownName,    // a file named like the program's own files, which the parser drops
  // A symbolic link another user made in a folder others may write to,
  // which is not followed (see DirectoryEntry::foreignLink).
  foreignLink,
  // A name the system cannot open (see DirectoryEntry::unopenable).
  unopenable,
};

// Why an entry named `name` of kind `kind` cannot be listed; nothing when it
// can. A subdirectory is written in brackets, so only a TAB, CR or LF keeps
// it out.
std::optional<Unlistable> whyUnlistable(std::string_view name, EntryKind kind);

// Why the listing leaves out the file `entry` names; nothing when it
// lists it. Beside the names it cannot carry (whyUnlistable): a file at the
// recovery record's name, which the run has dealt with before it lists the
// folder, so that whatever stands there was put there since, and is no
// user's file to examine; a link that is not followed; and a name the
// system cannot open.
std::optional<Unlistable> whyLeftOut(const DirectoryEntry& entry);

// A file the listing leaves out because of its name, or because it is a
// link that is not followed.
struct UnlistedFile {
  std::string name;
  Unlistable reason;
  friend bool operator==(const UnlistedFile&, const UnlistedFile&) = default;
};

// The files among `entries` (never subdirectories) that formatListing
// leaves out (whyLeftOut), in byte order of their names. Entries whose
// identity is in `excluded` are not among them.
std::vector<UnlistedFile> unlistedFiles(std::span<const DirectoryEntry> entries,
                                        std::span<const FileId> excluded);

// The wide listing of `entries`, as the lines the parser reads, each ending
// in CR LF: a header and a totals line that start with a space, and entry
// lines of up to five entries separated by TABs, each padded with spaces to
// twelve characters, subdirectories in brackets, in byte order of their
// names. Entries whose identity is in `excluded`, and those whyLeftOut
// names a reason for, are left out.
std::string formatListing(std::span<const DirectoryEntry> entries,
                          std::span<const FileId> excluded);

}  // namespace vortling
