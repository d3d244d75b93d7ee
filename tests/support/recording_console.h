#pragma once

#include <cerrno>
#include <deque>
#include <new>
#include <string>

#include "console/console.h"
#include "platform/failure.h"

namespace vortling {

// A console that records what is written as plain text (TABs and cursor-up
// codes as they are, "\n" for each line end, "<clear>" for clearScreen) and
// hands out scripted keys; after the last one the input has ended.
class RecordingConsole : public Console {
 public:
  std::string transcript;
  std::deque<Key> keys;
  bool interruptKeyEnabled = false;
  // When set, the line end with this number (from 1) fails as a closed
  // output would, or runs out of memory when `outOfMemory` is set.
  int failingLineEnd = 0;
  bool outOfMemory = false;

  void clearScreen() override { transcript += "<clear>"; }
  void writeText(std::string_view text) override { transcript += text; }
  void endLine() override {
    if (++lineEnds_ == failingLineEnd) {
      if (outOfMemory) throw std::bad_alloc();
      throw errnoFailure(EPIPE, "writing to the console");
    }
    transcript += '\n';
  }
  std::optional<Key> pollKey() override {
    if (keys.empty()) return Key::endOfInputKey();
    Key key = keys.front();
    keys.pop_front();
    return key;
  }
  void flush() override {}
  void waitForInput() override {}
  void enableInterruptKey() override { interruptKeyEnabled = true; }
  void pause(std::chrono::milliseconds) override {}

 private:
  int lineEnds_ = 0;
};

}  // namespace vortling
