/*
 * Gives a one-line pointer to README.txt in place of the manual's text.
 */
#include "report/manual_text.h"

namespace vortling {

std::string_view manualText() { return "The manual: README.txt, which comes with vortling.exe.\n"; }

}  // namespace vortling
