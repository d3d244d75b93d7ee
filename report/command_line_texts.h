#pragma once

#include <string>
#include <string_view>

namespace vortling {

// The answers to a command line that starts no run, line ends included.
std::string helpText();
std::string versionText();
// The refusal of `argument`, with the usage; the argument is shown as the
// console shows names.
std::string refusalText(std::string_view argument);

}  // namespace vortling
