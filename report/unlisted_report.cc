/*
 * Turns each file left out of the listing into one console line: fieldOf prepares its name,
 * messageFor picks the text for its reason, and printReport receives both.
 */
#include "report/unlisted_report.h"

#include "listing/listing_format.h"
#include "report/console_image_report.h"

namespace vortling {
namespace {

ProgramText messageFor(Unlistable reason) {
  switch (reason) {
    case Unlistable::lineBreak:
      return ": Skipped (not examined: name holds a TAB, CR or LF)";
    case Unlistable::edgeSpace:
      return ": Skipped (not examined: name begins or ends with a space)";
    case Unlistable::bracketed:
      return ": Skipped (not examined: name in brackets, like a folder)";
    case Unlistable::ownName:
      return ": Skipped (not examined: name kept for the program's own files)";
    case Unlistable::foreignLink:
      return ": Skipped (not examined: another user's link in a shared folder)";
    case Unlistable::unopenable:
      return ": Skipped (not examined: character not allowed on Windows)";
  }
  // Reached by a value with no case above. As there is no default label, compilers can warn when a
  // new reason is not handled.
  return ": Skipped (not examined)";
}

}  // namespace

void reportUnlisted(Console& console, std::span<const UnlistedFile> files) {
  // An empty span prints nothing.
  for (const UnlistedFile& file : files) {
    printReport(console, fieldOf(file.name), messageFor(file.reason));
  }
}

}  // namespace vortling
