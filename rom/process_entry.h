#pragma once

#include "listing/listing_entry.h"
#include "platform/file_system.h"
#include "rom/image_report.h"
#include "rom/recovery_record.h"

namespace vortling {

// Opens the file `entry` names and tells `report` once what it is. When the name no longer stands
// for the file the listing named
// (`entry.id`), the report says it changed since the listing and the file is
// left alone; a name that no longer exists is created empty and examined.
// Otherwise its first four bytes and its length decide whether it is a good
// image, a swapped one to convert, or not an image; a swapped image is then
// converted. A file that is not a regular file is not read and is reported
// as not an image. A regular file is locked (ImageFile::tryLock) before it
// is read: when another process holds its lock, the run ends with a failure
// that names the file, and nothing of it is read or written. The file is
// closed before this returns.
// Its conversion writes its entry in the run's recovery record, `record`,
// and logs it in `log`.
void processEntry(const ListingEntry& entry, OutputFile& log, RecoveryRecord& record,
                  ImageReport& report, FileSystem& files);
}  // namespace vortling
