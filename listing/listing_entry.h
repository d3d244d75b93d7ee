#pragma once

#include <string>

#include "platform/file_system.h"

namespace vortling {

// One file named by a listing line: a candidate for examination.
struct ListingEntry {
  // The entry's text as the listing shows it, padded with spaces to twelve
  // characters when shorter. It starts every report and log line about it.
  std::string field;
  // `field` without trailing spaces: the file's name. Never starts with a space.
  std::string name;
  // Which file the name stood for when the listing was taken (a symbolic
  // link's target). The parser leaves it empty; the run fills it in from the
  // directory entry the listing was made from.
  FileId id{};
  friend bool operator==(const ListingEntry&, const ListingEntry&) = default;
};

}  // namespace vortling
