/*
 * Reports files that were passed over without being examined, one report per file in the order
 * given: the name, padded to a fixed width, then a text chosen by the reason.
 */
#include "app/unlisted_report.h"

#include <string>
#include <string_view>

#include "listing/parse_listing_line.h"
#include "rom/process_entry.h"

namespace vortling {
namespace {

std::string_view messageFor(Unlistable reason) {
  switch (reason) {
    case Unlistable::lineBreak:
      return ": Skipped (not examined: name holds a TAB, CR or LF)";
    case Unlistable::edgeSpace:
      return ": Skipped (not examined: name begins or ends with a space)";
    case Unlistable::bracketed:
      return ": Skipped (not examined: name in brackets, like a folder)";
    case Unlistable::ownName:
      return ": Skipped (not examined: name kept for the program's own files)";
  }
  // Reached only by a value that no case above names.
  return ": Skipped (not examined)";
}

}  // namespace

void reportUnlisted(Console& console, std::span<const UnlistedFile> files) {
  for (const UnlistedFile& file : files) {
    std::string field = file.name;
    // Pads only: without the test, resize would cut a longer name short.
    if (field.size() < kFieldWidth) field.resize(kFieldWidth, ' ');
    printReport(console, field, messageFor(file.reason));
  }
}

}  // namespace vortling
