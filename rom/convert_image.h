#pragma once

#include <cstdint>
#include <string_view>

#include "listing/listing_entry.h"
#include "platform/file_system.h"
#include "report/image_report.h"

namespace vortling {

// Rewrites `image` (`length` bytes, a positive multiple of 1024) in place
// into the good byte order, updating the report row of `entry` after every
// 25th block and finally with 100.0%, flushes it to the disk and appends
// its line to `log`. Memory use does not depend on the length. While it
// goes, the system is asked to start writing back each rewritten 2 MiB
// (see rom/writeback_starter.h), so that the flush has little left to do.
//
// Crash safe: first the recovery record of the image is written and put on
// the disk, then the image is rewritten and put on the disk, then its log
// line is written and put on the disk, and then the record is removed (the
// steps in full: rom/recovery_record.h). A crash at any moment leaves the
// image untouched, or converted and logged, or a record the next run
// finishes (and logs, once).
//
// All or nothing: when anything fails (or throws) before the log line is
// written, the blocks already rewritten are put back as they were before
// the failure is thrown on, so the image is either converted and logged or
// unchanged. Only when putting them back fails too does the failure say the
// file is left partly converted; the record then stays for the next run.
// Termination signals are held back meanwhile.
void convertImage(ImageFile& image, std::uint64_t length, const ListingEntry& entry,
                  OutputFile& log, ImageReport& report, FileSystem& files);

}  // namespace vortling
