#pragma once

#include "console/console.h"
#include "platform/file_system.h"

namespace vortling {

// Deals with the recovery record a crash left in the current directory, if
// any, before the folder is examined; the caller holds the folder's lock.
//
// When the record is whole and its image is still that file, every sector
// still in the original order is converted, the image is put on the disk,
// its report line and final row are shown and its log line is appended
// (unless the log already ends with it: the crash came after the log line),
// and the record is removed. A record cut short, or whose image is gone or
// is another file now, is removed with one line that says so, and no image
// is touched. Which file is "still that file": one of the recorded length
// whose sectors are all in one order or the other; under other device and
// inode numbers (a card mounted again) also one whose sectors are mostly so.
// Otherwise a sector in neither order (torn inside) ends the run with a
// failure, and so does a file under the record's name that is no record of
// this program's; the record is then left as it is.
void finishInterruptedConversion(FileSystem& files, OutputFile& log, Console& console);

}  // namespace vortling
