#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen_text.h"

namespace vortling {

// One key press as the console reports it: a key with a character as that
// character (its UTF-8 bytes), a key without one (function and cursor keys)
// as the two characters 0 and the key's PC scan code. The end of input is
// reported as a key of its own, which is never Enter.
struct Key {
  std::string chars;
  bool endOfInput = false;

  static Key endOfInputKey() { return Key{"", true}; }
  bool isEnter() const { return !endOfInput && chars == "\r"; }
  friend bool operator==(const Key&, const Key&) = default;
};

// The character that moves the cursor up one row when written.
inline constexpr char kCursorUp = '\x1e';

// The text screen and the keyboard. Any operation may throw Failure.
class Console {
 public:
  virtual ~Console() = default;

  // Blanks the screen and puts the cursor in row 1, column 1.
  virtual void clearScreen() = 0;
  // Writes `text` at the cursor. A TAB writes at least one space and moves
  // on to the next column one past a multiple of eight; kCursorUp moves the
  // cursor up one row, and right after endLine puts it at the start of the
  // line just finished, so that what follows replaces that whole line.
  // Text from outside the program reaches the screen only as a ShownName.
  void write(const ScreenText& text) { writeText(text.text()); }
  void write(ProgramText text) { writeText(text.text()); }
  // Writes `text` and a line end to the standard error at once, whatever
  // is held back for the screen: for a report the screen could not take.
  void writeError(const ScreenText& text) { writeErrorText(text.text()); }
  // Moves the cursor to column 1 of the next row. On a terminal the line is
  // written out at once, except that one which cannot move the cursor may
  // hold back rewrites (lines that begin with kCursorUp) until the next
  // other line; an output that is not a terminal may hold back any line.
  // What is held back is written by flush, a poll or wait for a key, or a
  // pause, and the run flushes before it ends.
  virtual void endLine() = 0;
  // Writes out whatever is held back.
  virtual void flush() = 0;
  // Returns at once: the oldest waiting key, unechoed, or nothing.
  virtual std::optional<Key> pollKey() = 0;
  // Returns when a key may be waiting (or input has ended); never spins.
  virtual void waitForInput() = 0;
  // Lets the interrupt key (Ctrl+C) interrupt the program from now on;
  // before, it is a key like any other.
  virtual void enableInterruptKey() = 0;
  virtual void pause(std::chrono::milliseconds duration) = 0;
  // Whether the window the console shows in closes when the program ends,
  // so that the user sees nothing of the run's end unless it waits.
  virtual bool closesWithProgram() const = 0;
  // Whether the text written last is a prompt waiting for its key: while
  // it is, a termination request that ends the program ends its line first.
  virtual void setPromptWaiting(bool waiting) = 0;

 protected:
  // What write does, for bytes the callers of write vouch for.
  virtual void writeText(std::string_view text) = 0;
  // What writeError does.
  virtual void writeErrorText(std::string_view text) = 0;
};

// write then endLine: what the program means by printing a line.
void printLine(Console& console, const ScreenText& text);
void printLine(Console& console, ProgramText text);

// Polls until a key arrives, waiting for input between polls.
Key waitForKey(Console& console);

}  // namespace vortling
