#pragma once

#include <deque>
#include <string>

#include "console/console.h"

namespace vortling {

// A console that records what is written as plain text (TABs and cursor-up
// codes as they are, "\n" for each line end, "<clear>" for clearScreen) and
// hands out scripted keys; after the last one the input has ended.
class RecordingConsole : public Console {
 public:
  std::string transcript;
  std::deque<Key> keys;
  bool interruptKeyEnabled = false;

  void clearScreen() override { transcript += "<clear>"; }
  void writeText(std::string_view text) override { transcript += text; }
  void endLine() override { transcript += '\n'; }
  std::optional<Key> pollKey() override {
    if (keys.empty()) return Key::endOfInputKey();
    Key key = keys.front();
    keys.pop_front();
    return key;
  }
  void waitForInput() override {}
  void enableInterruptKey() override { interruptKeyEnabled = true; }
  void pause(std::chrono::milliseconds) override {}
};

}  // namespace vortling
