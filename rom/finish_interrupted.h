#pragma once

#include "platform/file_system.h"
#include "rom/image_report.h"

namespace vortling {

// Deals with what a crash left in the current directory before the folder
// is examined; the caller holds the folder's lock.
//
// A record left unfinished (the crash came before its image was changed)
// is removed with a line that says so, unless its entry's header is whole,
// its image unlogged and the image's first word converted: then the record
// was damaged after it reached the disk, and the run ends keeping it. One whose image the log names
// where the record says (the crash came after the line) is removed with a line that says so, when
// the image is gone or every sector of it has its key and is converted: the log alone is not
// trusted where the image can be looked at. Otherwise the image, when it is still that file, is
// dealt with:
// - when every sector has its key, it is finished: every sector still in
//   the original order is converted, every torn one rebuilt (see
//   rebuildTorn), the image is put on the disk, the report told it is
//   finished, its log line is appended and put on the disk;
// - when the keys stop short, the sectors after them were never written
//   but cannot be told from converted ones: the sectors with keys are put
//   back into the original order (torn ones rebuilt) and the image on the
//   disk, to be converted afresh when the folder is examined;
// and the record is removed. Only sectors with keys are written, so that a
// crash meanwhile leaves a record that still holds. "Still that file": the
// recorded name, not a link, a regular file of the recorded owner, number
// of names and length, whose sectors with keys are all in one order or the
// other, or torn as rebuildTorn explains; under other device and inode
// numbers (a card mounted again) only one whose every such sector is in one
// order or the other. Anything else ends the run with a failure that names
// the image where it can, and keeps the record: a record of another
// version, an image that is gone or another file, a torn sector nothing
// explains. A file under the record's name that is no record of this
// program's, belongs to another user, or could have been written by one
// (it has more than one name, or write permission for others), also ends
// the run, left as it is. The image is locked while it is dealt with; a
// lock another process holds ends the run.
void finishInterruptedConversion(FileSystem& files, OutputFile& log, ImageReport& report);

}  // namespace vortling
