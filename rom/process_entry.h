#pragma once

#include <array>

#include "console/console.h"
#include "listing/listing_entry.h"
#include "platform/file_system.h"

namespace vortling {

using Signature = std::array<char, 4>;

// The first four bytes of an image in the good byte order.
inline constexpr Signature kGoodOrder = {'\x37', '\x80', '\x40', '\x12'};
// The same with the two 16-bit halves of the word exchanged.
inline constexpr Signature kSwappedHalves = {'\x40', '\x12', '\x37', '\x80'};
// Only whole blocks are converted.
inline constexpr std::uint64_t kBlockSize = 1024;

// Opens the file `entry` names and prints the one report line that says
// what it is. When the name no longer stands for the file the listing named
// (`entry.id`), the report says it changed since the listing and the file is
// left alone; a name that no longer exists is created empty and examined.
// Otherwise its first four bytes and its length decide whether it is a good
// image, a swapped one to convert, or not an image; a swapped image is then
// converted. A file that is not a regular file is not read and is reported
// as not an image. The file is closed before this returns.
void processEntry(const ListingEntry& entry, OutputFile& log, Console& console, FileSystem& files);

// Prints `field`, a TAB and `message`: a report line. The field is shown
// as the console shows names.
void printReport(Console& console, std::string_view field, std::string_view message);

}  // namespace vortling
