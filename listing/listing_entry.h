#pragma once

#include <string>

#include "platform/file_id.h"

namespace vortling {

// One file named by a listing line: a candidate for examination.
struct ListingEntry {
  // The entry's name padded with spaces to twelve characters when shorter
  // (fieldOf in listing/listing_format.h). It starts every report and log
  // line about the file.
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
