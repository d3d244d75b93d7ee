#pragma once

#include <cstdint>
#include <string_view>

#include "listing/listing_entry.h"
#include "platform/file_system.h"
#include "rom/image_report.h"
#include "rom/recovery_record.h"

namespace vortling {

// Rewrites `image` (`length` bytes, a positive multiple of 1024) in place
// into the good byte order, telling `report` each chunk rewritten,
// flushes it to the disk, tells `report` it is converted, and appends its
// line to `log`. Memory use does not depend on the length. While it
// goes, the system is asked to start writing back each rewritten 2 MiB
// (see rom/writeback_starter.h), so that the flush has little left to do.
//
// Crash safe: it takes the durable steps of one conversion through the
// run's recovery record, `record`; they, and what a crash during each
// leaves, are stated in rom/recovery_record.h.
//
// All or nothing: when anything fails (or throws) before the log line is
// written, the blocks already rewritten are put back as they were before
// the failure is thrown on, so the image is either converted and logged or
// unchanged, and the record is removed. Only when putting them back fails
// too does the failure say the file is left partly converted; the record
// then stays for the next run, which finishes the image or puts it back.
// Termination signals are held back meanwhile; when one arrived, the record
// is removed once the image is logged, since the run ends with it.
void convertImage(ImageFile& image, std::uint64_t length, const ListingEntry& entry,
                  OutputFile& log, RecoveryRecord& record, ImageReport& report);

}  // namespace vortling
