#pragma once

#include <string>

namespace vortling {

// The names of the files the program keeps in the folder it converts, as it
// creates them. The listing never hands on a file whose name is the log's,
// the listing's or the program's in upper case (see isOwnFileName).
inline const std::string kLogName = "vortling.log";
inline const std::string kListingName = "out.dat";
inline const std::string kExecutableName = "vortling.exe";
// The recovery record of the run's conversions (see rom/recovery_record.h).
inline const std::string kRecordName = "vortling.rec";

}  // namespace vortling
