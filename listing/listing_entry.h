#pragma once

#include <string>

namespace vortling {

// One file named by a listing line: a candidate for examination.
struct ListingEntry {
  // The entry's text as the listing shows it, padded with spaces to twelve
  // characters when shorter. It starts every report and log line about it.
  std::string field;
  // `field` without trailing spaces: the file's name. Never starts with a space.
  std::string name;
  friend bool operator==(const ListingEntry&, const ListingEntry&) = default;
};

}  // namespace vortling
