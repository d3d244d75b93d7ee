/*
 * Supplies the help text's last line where the manual is a text file.
 */
#include "report/manual_text.h"

namespace vortling {

std::string_view manualText() { return "The manual: README.TXT, which comes with VORTLING.EXE.\n"; }

}  // namespace vortling
