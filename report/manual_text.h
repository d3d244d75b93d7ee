#pragma once

#include <string_view>

namespace vortling {

// Where the manual is, as the help text ends: one line, with its line end.
// Each platform's is in report/<platform>_manual_text.cc.
std::string_view manualText();

}  // namespace vortling
