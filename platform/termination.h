#pragma once

namespace vortling {

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT end the process at once with
// exit status 128 + the signal's number, after calling `restore`, which must
// be async-signal-safe (it puts the terminal back). SIGPIPE is ignored, so a
// write to a closed pipe fails with EPIPE like any other failing write.
void installTerminationHandlers(void (*restore)());

// While an instance lives, those signals are held back; when it ends, one
// that arrived meanwhile takes effect. It spans work that must not be cut in
// the middle, such as the conversion of one image.
class DeferredTermination {
 public:
  DeferredTermination();
  ~DeferredTermination();
  DeferredTermination(const DeferredTermination&) = delete;
  DeferredTermination& operator=(const DeferredTermination&) = delete;
};

// Whether one of those signals has arrived and is being held back, so that
// the process ends as soon as the work under way is done.
bool terminationPending();

}  // namespace vortling
