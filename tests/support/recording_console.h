#pragma once

#include <deque>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "platform/failure.h"

namespace vortling {

// A console that records what is written as plain text (TABs and cursor-up
// codes as they are, "\n" for each line end, "<clear>" for clearScreen) and
// hands out scripted keys: `keys` are waiting already, `laterKeys` arrive
// one on each wait for input; after the last of both the input has ended.
class RecordingConsole : public Console {
 public:
  std::string transcript;
  std::deque<Key> keys;
  std::deque<Key> laterKeys;
  bool interruptKeyEnabled = false;
  // When set, the transcript also shows the input side where it happens:
  // "<pause N ms>", "<wait>", and each poll as "<key K>", "<no key>" or
  // "<end of input>".
  bool recordsInput = false;
  // When set, the line end with this number (from 1) fails as a closed
  // output would, or runs out of memory when `outOfMemory` is set.
  int failingLineEnd = 0;
  bool outOfMemory = false;
  // When set, flush fails as a closed output would that held rows back,
  // from the flush after the first `flushesThatWork` on.
  bool flushFails = false;
  int flushesThatWork = 0;
  // When set, the window closes with the program.
  bool ownWindow = false;
  // When set, called on each wait for input, before a later key arrives.
  std::function<void()> whileWaiting;
  // What went to the standard error, "\n" after each line.
  std::string errors;
  // As setPromptWaiting left it, and the transcript's length at each change
  // ("<prompt waiting>" and "<prompt answered>" when input is recorded).
  bool promptWaiting = false;

  void clearScreen() override { transcript += "<clear>"; }
  void writeText(std::string_view text) override { transcript += text; }
  void writeErrorText(std::string_view text) override { errors += std::string(text) + "\n"; }
  void setPromptWaiting(bool waiting) override {
    promptWaiting = waiting;
    note(waiting ? "<prompt waiting>" : "<prompt answered>");
  }
  void endLine() override {
    if (++lineEnds_ == failingLineEnd) {
      if (outOfMemory) throw std::bad_alloc();
      throw failureDoing(FailureKind::deviceIoError, Operation::writingConsole);
    }
    transcript += '\n';
  }
  std::optional<Key> pollKey() override {
    if (keys.empty() && !laterKeys.empty()) {
      note("<no key>");
      return std::nullopt;
    }
    if (keys.empty()) {
      // Code that polls on after the end of input would never end: stop it
      // here, where the test can say so, rather than at the test's time-out.
      if (++pollsAfterEnd_ > kPollsAfterEndAllowed)
        throw std::logic_error("input polled again and again after it ended");
      note("<end of input>");
      return Key::endOfInputKey();
    }
    Key key = keys.front();
    keys.pop_front();
    note(key.endOfInput ? "<end of input>" : "<key " + key.chars + ">");
    return key;
  }
  void flush() override {
    if (flushFails && ++flushes_ > flushesThatWork)
      throw failureDoing(FailureKind::deviceIoError, Operation::writingConsole);
  }
  void waitForInput() override {
    note("<wait>");
    if (whileWaiting) whileWaiting();
    if (laterKeys.empty()) return;
    keys.push_back(laterKeys.front());
    laterKeys.pop_front();
  }
  void enableInterruptKey() override { interruptKeyEnabled = true; }
  void pause(std::chrono::milliseconds duration) override {
    note("<pause " + std::to_string(duration.count()) + " ms>");
  }
  bool closesWithProgram() const override { return ownWindow; }

 private:
  static constexpr int kPollsAfterEndAllowed = 100;

  void note(const std::string& marker) {
    if (recordsInput) transcript += marker;
  }

  int lineEnds_ = 0;
  int flushes_ = 0;
  int pollsAfterEnd_ = 0;
};

}  // namespace vortling
