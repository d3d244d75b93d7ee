#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "console/console.h"

namespace vortling {

// The screen and keyboard behind the console: the platform seam that the
// console's logic is tested through. Each platform has one implementation.
// Any operation may throw Failure.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether the output is a screen whose cursor can be moved: not a file,
  // a pipe or a terminal that understands no control sequences.
  virtual bool smart() const = 0;
  // Whether the output is a terminal, smart or not, where someone may be
  // watching each line as it comes: not a file or a pipe.
  virtual bool isTerminal() const = 0;
  // Whether a row filled to its last column keeps the cursor there until
  // the next character comes (video terminals), rather than moving it to
  // the next row at once (the Windows console).
  virtual bool defersWrap() const = 0;
  // The output's width in columns now (it changes when the terminal is
  // resized); 0 when not known.
  virtual int width() = 0;
  // What ends a line on this output.
  virtual std::string_view lineEnd() const = 0;
  // Writes UTF-8 text, which holds no control codes but the line end.
  virtual void write(std::string_view text) = 0;
  // Writes UTF-8 text, which holds no control codes, and a line end to the
  // standard error at once: for what the output could not take.
  virtual void writeError(std::string_view text) = 0;
  // Whether a prompt stands at the cursor waiting for its key: while it
  // does, a termination request ends the prompt's line before the program
  // ends (restoreTerminal writes the line end).
  virtual void setPromptWaiting(bool waiting) = 0;

  // The cursor movements, used on a smart output only.
  // Blanks the screen and puts the cursor in row 1, column 1.
  virtual void clearScreen() = 0;
  // Moves the cursor up one row, keeping its column; on the top row it stays.
  virtual void cursorUp() = 0;
  // Moves the cursor up `rows` rows to column 1 and writes `text` (a line,
  // with or without its line end) over the rows it passed and the one it
  // left, so that nothing of what stood there stays visible. The rows are
  // never shown blank in between: the text replaces them in one write.
  virtual void rewrite(int rows, std::string_view text) = 0;
  // Whether the terminal can save the cursor's place and return to it
  // (video terminals do), so that rewriteInPlace can be used.
  virtual bool savesCursor() const = 0;
  // Rewrites a row from its own start, whatever the terminal's width: from
  // column 1 of the row `rowsUp` rows above the cursor (0: the cursor's,
  // which stands in column 1), makes room for `room` rows below it, blanks
  // from there to the end of the screen, writes `row` (a line without its
  // line end) and puts the cursor back where the row starts. The cursor
  // stands there between rewrites: a terminal resized meanwhile, whether
  // it re-wraps its lines or not, keeps it at the start of the row.
  virtual void rewriteInPlace(int rowsUp, int room, std::string_view row) = 0;

  // Returns at once: the oldest waiting key, unechoed, as Key describes it;
  // Key::endOfInputKey() once the input has ended; nothing otherwise. From
  // a keyboard only the Enter key is Enter, and Ctrl+J (LF) a key of its
  // own; from a pipe or a file, whose lines end in LF, LF is Enter too.
  virtual std::optional<Key> readKey() = 0;
  // Returns when a key may be waiting or the input has ended; never spins.
  virtual void waitForKey() = 0;
  // From now on the interrupt key (Ctrl+C) interrupts the program; before,
  // it is a key like any other.
  virtual void enableInterruptKey() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Whether the window this terminal shows in is the program's own and
  // closes when the program ends (on Windows, a console started from
  // Explorer), taking what was written last with it. A terminal on POSIX
  // belongs to whoever opened it and stays.
  virtual bool closesWithProgram() const = 0;
};

// The terminal of this process: its standard input and output. Its keyboard
// is set up for single keys without echo until restoreTerminal or the
// terminal's end.
std::unique_ptr<Terminal> openTerminal();

// Puts the keyboard and screen settings back as they were before
// openTerminal, having ended the line of a prompt that waits for its key
// (Terminal::setPromptWaiting). Safe to call from a termination handler,
// and more than once.
void restoreTerminal();

}  // namespace vortling
