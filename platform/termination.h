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

// Sets what a Ctrl+C or Ctrl+Break held back does once the work is done,
// before it ends the program: `wait` (nullptr, the default, for nothing) is
// called in the thread that ends the last DeferredTermination, with no
// request held back any more, so that one arriving during the wait ends the
// program at once. It must not throw. Only Windows calls it, where a
// program's window may close with the program (so the report could not be
// read); POSIX and DOS end the program in the signal's or the interrupt's
// handler, where no wait could be made.
void setWaitBeforeHeldBackInterrupt(void (*wait)());
// The wait set last; for the platforms' own implementations.
void (*waitBeforeHeldBackInterrupt())();

// Whether one of those requests has arrived and is being held back, so that
// the process ends as soon as the work under way is done.
bool terminationPending();

// Whether a request to end the program would be held back if it came now,
// in the calling thread: on POSIX, whether the thread blocks those signals;
// on Windows, whether a DeferredTermination lives.
bool terminationHeldBackHere();

}  // namespace vortling
