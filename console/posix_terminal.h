#pragma once

#include <cstddef>

#include "console/terminal.h"

namespace vortling {

// The terminal seam over POSIX file descriptors. When the input is a
// terminal it is put into raw mode for the object's lifetime: no echo, no
// line editing, CR kept as CR, no flow control (Ctrl+S and Ctrl+Q are keys),
// the interrupt key an ordinary key until enableInterruptKey; output
// processing stays on. Keys typed before raw mode are read as typed: an
// Enter the line mode turned into LF is read as CR again. The output is smart when
// it is a terminal and TERM is not "dumb".
class PosixTerminal : public Terminal {
 public:
  PosixTerminal(int input, int output);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Puts the terminal's settings back as they were before raw mode.
  // Async-signal-safe, for the termination handlers.
  static void restoreSettings();

  bool smart() const override { return smart_; }
  bool inputIsTerminal() const override { return inputIsTerminal_; }
  int width() override;
  void write(std::string_view bytes) override;
  bool readReady(std::string& into) override;
  bool waitReadable(std::chrono::milliseconds timeout) override;
  void enableInterruptKey() override;
  void sleep(std::chrono::milliseconds duration) override;

 private:
  int input_;
  int output_;
  bool smart_;
  bool inputIsTerminal_;
  std::size_t typedAhead_ = 0;  // bytes still to read that came in before raw mode
};

}  // namespace vortling
