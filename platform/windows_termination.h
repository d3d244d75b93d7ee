#pragma once

#include <windows.h>

namespace vortling {

// The exit status a console control event ends the program with: that of
// the POSIX signal meaning the same. Ctrl+C and Ctrl+Break 130 (SIGINT),
// closing the console 129 (SIGHUP), logging off and shutting down 143
// (SIGTERM).
int exitStatusFor(DWORD event);

// The handler that installTerminationHandlers gives the console, as the
// system calls it for an event, in a thread of its own: it ends the process
// with the event's status at once or, while a DeferredTermination lives,
// holds the event back and waits for ever, and the last DeferredTermination
// to end ends the process with the status of the first event held back.
BOOL WINAPI onControlEvent(DWORD event);

}  // namespace vortling
