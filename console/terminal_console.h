#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"

namespace vortling {

// The console on a terminal. TABs become spaces to the next stop, counted
// in display columns of the line. On a smart terminal the cursor-up code
// right after a line end moves back over every row that line takes at the
// terminal's width at that moment (a line wider than the terminal wraps,
// and a terminal resized since re-wraps it) and blanks them, so the next
// text replaces the whole line; elsewhere it moves up one row. On a dumb
// output (a file, a pipe, TERM=dumb) the cursor is never moved: clearing is
// skipped and the cursor-up code dropped, so every line stands on its own;
// rewrites are then held back and written together, which saves a system
// call for each. On an output that is not a terminal at all (a file, a
// pipe) every line is held back so, up to 16 KiB, until flush or a wait;
// a terminal still gets each other line at its end. Keys come from the
// terminal, decoded as their source sends them.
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
  // Moves on over `count` characters of `columns` columns each.
  void advance(int columns, std::size_t count = 1);
  void cursorUp();

  Terminal& terminal_;
  std::string output_;      // not yet written
  bool rewriting_ = false;  // the current line began with the cursor-up code

  int column_ = 0;  // display columns written since the line began
  // The display width of each character of the current line and of the
  // line just ended, from which the rows they take at any width follow.
  std::vector<std::uint8_t> line_;
  std::vector<std::uint8_t> previousLine_;
  bool afterLineEnd_ = false;  // nothing written since the last line end
};

}  // namespace vortling
