#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace vortling {

// A terminal whose output is captured, with its cursor movements written
// as the ANSI control sequences a video terminal understands (so that
// libvterm can render it), and whose keys are scripted: after the last
// one the input ends when `endsAfterInput` is set.
class FakeTerminal : public Terminal {
 public:
  bool isSmart = true;
  bool watched = true;  // false: a file or a pipe
  bool defers = true;   // false: wraps at once, as the Windows console does
  bool saves = true;    // false: cannot return to a saved place, as the Windows console
  int columns = 80;
  std::string output;
  std::string errors;          // what went to the standard error, a line each
  bool promptWaiting = false;  // as setPromptWaiting left it
  std::vector<int> rewinds;    // the rows every rewrite went up first
  // The clock, which every reading moves on by `tick`: by default far
  // enough that the console never holds a rewrite back.
  std::chrono::steady_clock::time_point time{};
  std::chrono::milliseconds tick{1000};
  std::deque<Key> keys;
  bool endsAfterInput = false;
  int waits = 0;  // calls of waitForKey
  // The window closes with the program.
  bool ownWindow = false;

  bool smart() const override { return isSmart; }
  bool isTerminal() const override { return watched; }
  bool defersWrap() const override { return defers; }
  int width() override { return columns; }
  std::string_view lineEnd() const override { return isSmart ? "\r\n" : "\n"; }
  void write(std::string_view text) override { output += text; }
  void writeError(std::string_view text) override { errors += std::string(text) + "\n"; }
  void setPromptWaiting(bool waiting) override { promptWaiting = waiting; }
  void clearScreen() override { output += "\x1b[H\x1b[2J"; }
  void cursorUp() override { output += "\x1b[A"; }
  void rewrite(int rows, std::string_view text) override {
    rewinds.push_back(rows);
    output += "\x1b[" + std::to_string(rows) + "A\r\x1b[J";
    output += text;
  }
  bool savesCursor() const override { return saves; }
  void rewriteInPlace(int rowsUp, int room, std::string_view row) override {
    rewinds.push_back(rowsUp);
    if (rowsUp > 0) output += "\x1b[" + std::to_string(rowsUp) + "A\r";
    if (room > 0) output += std::string(room, '\n') + "\x1b[" + std::to_string(room) + "A";
    output +=
        "\x1b"
        "7\x1b[J";
    output += row;
    output +=
        "\x1b"
        "8";
  }
  std::optional<Key> readKey() override {
    if (keys.empty())
      return endsAfterInput ? std::optional<Key>(Key::endOfInputKey()) : std::nullopt;
    Key key = keys.front();
    keys.pop_front();
    return key;
  }
  void waitForKey() override { ++waits; }
  void enableInterruptKey() override {}
  void sleep(std::chrono::milliseconds) override {}
  std::chrono::steady_clock::time_point now() override { return time += tick; }
  bool closesWithProgram() const override { return ownWindow; }
};

}  // namespace vortling
