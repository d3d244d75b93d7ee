#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "rom/image_report.h"

namespace vortling {

// An image report that records what it is told as lines of plain words,
// "FIELD\tWHAT\n": "good image", "swapped image", "not an image", "changed
// since the listing" for an examination, "converted" for a conversion (with
// ", stopping" when the run ends after it), and "unfinished record removed",
// "logged record removed", "finished", "put back" for what the finishing
// of an interrupted conversion did. The rewritten chunks are not
// recorded but checked: each conversion's are told in order from byte 0
// (a chunk from byte 0 begins one), each once, and all of them before it
// is told converted; any other order throws std::logic_error.
class RecordingImageReport : public ImageReport {
 public:
  std::string transcript;
  // When set, the call with this number (from 1, flush not counted) fails
  // as a report whose output is gone would, or runs out of memory when
  // `outOfMemory` is set.
  int failingCall = 0;
  bool outOfMemory = false;
  // When set, flush fails as an output would that held lines back, from
  // the flush after the first `flushesThatWork` on.
  bool flushFails = false;
  int flushesThatWork = 0;
  // Called at the start of each call to rewritten, before anything else.
  std::function<void()> onRewritten;
  // Whether `stopping` said so at any call to rewritten.
  bool toldStoppingWhileRewriting = false;

  void examined(std::string_view field, Found found) override {
    call();
    record(field, wordsOf(found));
  }
  void rewritten(std::string_view field, std::uint64_t from, std::uint64_t to, std::uint64_t length,
                 Stopping stopping) override {
    if (onRewritten) onRewritten();
    call();
    if (from == 0) {  // a conversion begins, or begins afresh after a failure or a crash
      field_ = field;
      rewrittenTo_ = 0;
    }
    if (field != field_ || from != rewrittenTo_ || to <= from || to > length) {
      throw std::logic_error("chunks rewritten told out of order");
    }
    rewrittenTo_ = to;
    length_ = length;
    if (stopping()) toldStoppingWhileRewriting = true;
  }
  void converted(std::string_view field, Stopping stopping) override {
    call();
    if (field != field_ || rewrittenTo_ != length_) {
      throw std::logic_error("an image told converted before all of it was told rewritten");
    }
    record(field, stopping() ? "converted, stopping" : "converted");
    field_.clear();
  }
  void recovered(std::string_view field, Recovered what) override {
    call();
    record(field, wordsOf(what));
  }
  void flush() override {
    if (flushFails && ++flushes_ > flushesThatWork) fail();
  }

 private:
  static const char* wordsOf(Found found) {
    switch (found) {
      case Found::goodImage:
        return "good image";
      case Found::swappedImage:
        return "swapped image";
      case Found::notAnImage:
        return "not an image";
      case Found::changedSinceListing:
        return "changed since the listing";
    }
    return "?";
  }
  static const char* wordsOf(Recovered what) {
    switch (what) {
      case Recovered::unfinishedRecordRemoved:
        return "unfinished record removed";
      case Recovered::loggedRecordRemoved:
        return "logged record removed";
      case Recovered::finished:
        return "finished";
      case Recovered::putBack:
        return "put back";
    }
    return "?";
  }

  void call() {
    if (++calls_ == failingCall) {
      if (outOfMemory) throw std::bad_alloc();
      fail();
    }
  }
  [[noreturn]] static void fail() {
    throw failureDoing(FailureKind::deviceIoError, Operation::writingConsole);
  }
  void record(std::string_view field, std::string_view what) {
    transcript += std::string(field) + "\t" + std::string(what) + "\n";
  }

  int calls_ = 0;
  int flushes_ = 0;
  std::string field_;              // of the image whose chunks were told last
  std::uint64_t rewrittenTo_ = 0;  // how far they were told
  std::uint64_t length_ = 0;       // its length
};

}  // namespace vortling
