#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"

namespace vortling {

// The least time between two rewrites written to a smart terminal: 25 a
// second, more than the eye follows.
inline constexpr std::chrono::milliseconds kRewriteInterval{40};

// The console on a terminal. TABs become spaces to the next stop, counted
// in display columns of the line. On a smart terminal the cursor-up code
// right after a line end starts a rewrite of that line: when the new line
// is written, the cursor moves back over every row the old one takes at
// the terminal's width at that moment (a line wider than the terminal
// wraps, and a terminal resized since re-wraps it) and the new line
// replaces them. Where the terminal saves the cursor's place, the rewrite
// leaves the cursor at the row's start, and the next rewrite of that row
// starts there, whatever the width has become: terminals that re-wrap
// their lines when resized and terminals that cut them alike keep the
// cursor there, and a width the terminal reports late does not matter
// either; the row is written once more, with its line end, when anything
// else comes. Rewrites that come faster than kRewriteInterval apart are
// held back, each replacing the one held before, and the latest is written
// once the interval has passed or anything else is written, flushed or
// waited for: so the terminal always keeps up, and hardly a row is ever on
// its way while the terminal is resized (a row drawn after a resize that it
// was measured before lands on the wrong rows). Elsewhere the cursor-up
// code moves up one row. On a dumb output (a file, a pipe, TERM=dumb) the
// cursor is never moved: clearing is skipped and the cursor-up code
// dropped, so every line stands on its own; rewrites are then held back
// and written together, which saves a system call for each. On an output
// that is not a terminal at all (a file, a pipe) every line is held back
// so, up to 16 KiB, until flush or a wait; a terminal still gets each other
// line at its end. Keys come from the terminal, decoded as their source
// sends them.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(Terminal& terminal) : terminal_(terminal) {}

  void clearScreen() override;
  void endLine() override;
  void flush() override;
  std::optional<Key> pollKey() override;
  void waitForInput() override;
  void enableInterruptKey() override { terminal_.enableInterruptKey(); }
  void pause(std::chrono::milliseconds duration) override;
  bool closesWithProgram() const override { return terminal_.closesWithProgram(); }
  void setPromptWaiting(bool waiting) override { terminal_.setPromptWaiting(waiting); }

 protected:
  void writeText(std::string_view text) override;
  void writeErrorText(std::string_view text) override { terminal_.writeError(text); }

 private:
  // Moves on over `count` characters of `columns` columns each.
  void advance(int columns, std::size_t count = 1);
  void cursorUp();
  // Writes the rewrite held back, if any.
  void writeHeld();
  // Writes the whole line `text` (line end included), of characters of
  // `widths`, over the last line on the screen.
  void writeRewrite(std::string_view text, const std::vector<std::uint8_t>& widths);
  // Puts the cursor below a row rewritten in place, where it belongs.
  void settle();

  Terminal& terminal_;
  std::string output_;      // not yet written
  bool rewriting_ = false;  // the current line began with the cursor-up code
  // On a smart terminal: the current line replaces the line above, which
  // is still on the screen (nothing of the new one is written yet).
  bool replacing_ = false;
  // A whole rewritten line, line end included, not yet written, and the
  // display widths of its characters.
  std::string held_;
  std::vector<std::uint8_t> heldLine_;
  std::chrono::steady_clock::time_point lastRewrite_{};
  // Where the terminal saves the cursor: the last line was rewritten in
  // place, and the cursor stands at its start, not below it. It is
  // written once more, with its line end, before anything else.
  bool anchored_ = false;
  std::string anchoredRow_;

  int column_ = 0;  // display columns written since the line began
  // The display width of each character of the current line and of the
  // line just ended (on a smart terminal: the last line on the screen),
  // from which the rows they take at any width follow.
  std::vector<std::uint8_t> line_;
  std::vector<std::uint8_t> previousLine_;
  bool afterLineEnd_ = false;  // nothing written since the last line end
};

}  // namespace vortling
