#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_status.h"

namespace vortling {

// What the command line asks for. The program takes no file names: started
// with none, it works on the whole current folder, so every argument but
// --help or --version alone is refused rather than ignored.
enum class CommandLineAction { kRun, kHelp, kVersion, kRefuse };

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string refused;  // the first argument refused, as given
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// Answers a command line that does not start a run: the help or the version
// to `out`, a refusal with the usage to `err`. Touches nothing else.
// Returns the exit status: 0, kExitUsage for a refusal, 1 when `out`
// cannot be written. A line that starts a run is not answered here.
int answerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err);

}  // namespace vortling
