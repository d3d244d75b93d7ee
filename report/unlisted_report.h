#pragma once

#include <span>

#include "console/console.h"
#include "listing/listing_format.h"

namespace vortling {

// Prints a report line for each file the listing left out (whyLeftOut), in
// the order given, saying why the file was not examined.
void reportUnlisted(Console& console, std::span<const UnlistedFile> files);

}  // namespace vortling
