#pragma once

namespace vortling {

// Makes the requests to end the program end it at once, after calling
// `restore`, which must be safe in a signal handler (it puts the terminal
// back). On POSIX these are SIGINT, SIGTERM, SIGHUP and SIGQUIT, and the
// exit status is 128 + the signal's number; SIGPIPE is ignored, so a write
// to a closed pipe fails with EPIPE like any other failing write. On Windows
// they are the console's control events, with the status of the matching
// signal: Ctrl+C and Ctrl+Break 130 (SIGINT), closing the console 129
// (SIGHUP), logging off and shutting down 143 (SIGTERM).
void installTerminationHandlers(void (*restore)());

// While an instance lives, those requests are held back; when it ends, one
// that arrived meanwhile takes effect. It spans work that must not be cut in
// the middle, such as the conversion of one image.
class DeferredTermination {
 public:
  DeferredTermination();
  ~DeferredTermination();
  DeferredTermination(const DeferredTermination&) = delete;
  DeferredTermination& operator=(const DeferredTermination&) = delete;
};

// Whether one of those requests has arrived and is being held back, so that
// the process ends as soon as the work under way is done.
bool terminationPending();

// Whether a request to end the program would be held back if it came now,
// in the calling thread: on POSIX, whether the thread blocks those signals;
// on Windows, whether a DeferredTermination lives.
bool terminationHeldBackHere();

}  // namespace vortling
