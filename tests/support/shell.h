#pragma once

#include <string>

namespace vortling {

// Commands the tests run through /bin/sh (mounts, loop devices, tmux).

// Runs `command`; its exit status, or -1 when it did not exit.
int shell(const std::string& command);
// The first line `command` writes, without its line end; "" when it fails.
std::string firstLineOf(const std::string& command);
// Everything `command` writes to its standard output.
std::string shellOutput(const std::string& command);

}  // namespace vortling
