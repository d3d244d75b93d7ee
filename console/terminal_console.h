#pragma once

#include <string>

#include "console/console.h"
#include "console/terminal.h"

namespace vortling {

// The console on a terminal. TABs become spaces to the next stop, counted
// in display columns of the line. On a smart terminal the cursor-up code
// right after a line end moves back over every row that line took (a line
// wider than the terminal wraps) and blanks them, so the next text replaces
// the whole line; elsewhere it moves up one row. On a dumb output (a file, a
// pipe, TERM=dumb) the cursor is never moved: clearing is skipped and the
// cursor-up code dropped, so every line stands on its own; rewrites are
// then held back and written together, which saves a system call for each.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(Terminal& terminal) : terminal_(terminal) {}

  void clearScreen() override;
  void writeText(std::string_view text) override;
  void endLine() override;
  void flush() override;
  std::optional<Key> pollKey() override;
  void waitForInput() override;
  void enableInterruptKey() override { terminal_.enableInterruptKey(); }
  void pause(std::chrono::milliseconds duration) override;

 private:
  void advance(int columns);
  void cursorUp();

  Terminal& terminal_;
  std::string output_;      // not yet written
  bool rewriting_ = false;  // the current line began with the cursor-up code

  int column_ = 0;            // display columns written since the line began
  int rowColumn_ = 0;         // the cursor's column within its screen row
  int rows_ = 1;              // screen rows the current line takes so far
  int width_ = 0;             // terminal width when the line began; 0: no wrapping
  int previousLineRows_ = 0;  // rows of the line just ended; 0 when not right after a line end
};

}  // namespace vortling
