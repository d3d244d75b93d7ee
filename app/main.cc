// vortling: brings the N64 ROM images of the current directory into one
// byte order, converting in place those whose 16-bit halves are swapped.

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "console/terminal.h"
#include "console/terminal_console.h"
#include "platform/file_system.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
  using namespace vortling;
  // The command line is answered before anything else is set up: --help,
  // --version and a refused argument touch neither the terminal nor a file.
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine line = parseCommandLine(arguments);
  if (line.action != CommandLineAction::kRun) return answerCommandLine(line, stdout, stderr);
  // Handlers first: a termination request that arrives while the keyboard
  // is being set up still finds the settings to restore.
  installTerminationHandlers(&restoreTerminal);
  try {
    std::unique_ptr<Terminal> terminal = openTerminal();
    TerminalConsole console(*terminal);
    std::unique_ptr<FileSystem> files = openFileSystem(argv[0]);
    return run(console, *files);
  } catch (...) {
    // Whatever escaped the run has unwound the terminal back to its
    // settings; the status still tells of the failure.
    return kExitFailure;
  }
}
