#pragma once

#include "platform/file_system.h"
#include "rom/image_report.h"

namespace vortling {

// Deals with what a crash left in the current directory before the folder
// is examined; the caller holds the folder's lock. It looks at the record,
// the log and the image the record is about, and carries out the step
// `decide` (rom/recovery_decision.h) gives: removes the record with a
// report line; finishes the image (the report told it is finished,
// its log line appended and put on the disk) or puts it back as it was to
// be converted afresh, then removes the record; or ends the run with a
// failure that names the image where it can, keeping the record. Only
// sectors with hashes are written, so that a crash meanwhile leaves a
// record that still holds; the image is locked while it is dealt with.
void finishInterruptedConversion(FileSystem& files, OutputFile& log, ImageReport& report);

}  // namespace vortling
