/*
 * Defines the same manualText() as the DOS file, so a program links only one of them.
 */
#include "report/manual_text.h"

namespace vortling {

std::string_view manualText() { return "The manual: man vortling\n"; }

}  // namespace vortling
