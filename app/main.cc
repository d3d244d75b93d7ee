// vortling: brings the N64 ROM images of the current directory into one
// byte order, converting in place those whose 16-bit halves are swapped.

#include <unistd.h>

#include "app/run.h"
#include "console/posix_terminal.h"
#include "console/terminal_console.h"
#include "platform/posix_file_system.h"
#include "platform/termination.h"

int main(int /*argc*/, char** argv) {
  using namespace vortling;
  // Handlers first: a signal that arrives while raw mode is being set up
  // still finds the settings to restore.
  installTerminationHandlers(&PosixTerminal::restoreSettings);
  try {
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    TerminalConsole console(terminal);
    PosixFileSystem files(findExecutable(argv[0]));
    return run(console, files);
  } catch (...) {
    // Whatever escaped the run has unwound the terminal back to its
    // settings; the status still tells of the failure.
    return kExitFailure;
  }
}
