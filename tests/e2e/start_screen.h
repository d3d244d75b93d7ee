#pragma once

#include <string>

namespace vortling {

// The start screen as the user sees it, up to the prompt's line.
inline const std::string kStartScreen =
    "         VORTLING - v1.0 - By: The Vortling Team - https://vortling.example\n"
    "                             USE AT YOUR OWN RISK!\n"
    "\n"
    "Hit <ENTER> to start, or any other key to quit...\n";

}  // namespace vortling
