#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vortling {

// The byte streams behind the console: the platform seam that the console's
// logic is tested through. Any operation may throw Failure.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether the output is a terminal that understands control sequences.
  virtual bool smart() const = 0;
  // Whether the input is a terminal's keyboard, not a pipe or a file.
  virtual bool inputIsTerminal() const = 0;
  // The output's width in columns now (it changes when the terminal is
  // resized); 0 when not known.
  virtual int width() = 0;
  virtual void write(std::string_view bytes) = 0;
  // Appends to `into` the input bytes that are ready, without waiting.
  // Returns false once the input has ended.
  virtual bool readReady(std::string& into) = 0;
  // Waits until input is ready or has ended, for at most `timeout` (no
  // limit when negative). Returns whether it is.
  virtual bool waitReadable(std::chrono::milliseconds timeout) = 0;
  // From now on the interrupt key sends the interrupt signal.
  virtual void enableInterruptKey() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace vortling
