#pragma once

#include "platform/file_system.h"
#include "report/image_report.h"

namespace vortling {

// Deals with what a crash left in the current directory before the folder
// is examined; the caller holds the folder's lock.
//
// A record left unfinished (the crash came before its first image was
// changed) is removed with a line that says so. One whose last image the
// log names where the record says (the crash came after the line) is
// removed without a word. Otherwise the last image, when it is still that
// file, is finished: every sector with its key and still in the original
// order is converted, every one torn where one cut explains it is rebuilt,
// the sectors after those with keys (none of them was written) are
// converted, the image is put on the disk, its report line and final row
// are shown, its log line is appended and put on the disk, and the record
// is removed. "Still that file": the recorded name, not a link, a regular
// file of the recorded owner, number of names and length, whose sectors
// with keys are all in one order or the other, or torn where one cut
// explains them; under other device and inode numbers (a card mounted
// again) only one whose every such sector is in one order or the other.
// Anything else ends the run with a failure that names the image where it
// can, and keeps the record: a record of another version, an image that is
// gone or another file, a torn sector no cut explains. A file under the
// record's name that is no record of this program's, or belongs to another
// user, also ends the run, left as it is.
void finishInterruptedConversion(FileSystem& files, OutputFile& log, ImageReport& report);

}  // namespace vortling
