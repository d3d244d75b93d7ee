#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace vortling {

// A terminal whose output is captured and whose input is scripted: each
// queued chunk becomes ready on one read, and the input ends after the last
// when `endsAfterInput` is set.
class FakeTerminal : public Terminal {
 public:
  bool isSmart = true;
  bool inputTerminal = true;
  int columns = 80;
  std::string output;
  std::deque<std::string> input;
  bool endsAfterInput = false;
  std::vector<std::chrono::milliseconds> waits;  // every waitReadable's timeout

  bool smart() const override { return isSmart; }
  bool inputIsTerminal() const override { return inputTerminal; }
  int width() override { return columns; }
  void write(std::string_view bytes) override { output += bytes; }
  bool readReady(std::string& into) override {
    if (input.empty()) return !endsAfterInput;
    into += input.front();
    input.pop_front();
    return true;
  }
  bool waitReadable(std::chrono::milliseconds timeout) override {
    waits.push_back(timeout);
    return !input.empty() || endsAfterInput;
  }
  void enableInterruptKey() override {}
  void sleep(std::chrono::milliseconds) override {}
};

}  // namespace vortling
