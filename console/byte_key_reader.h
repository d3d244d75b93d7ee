#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/key_decoder.h"

namespace vortling {

// Where the bytes a terminal or a pipe sends for its keys come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Appends to `into` the input bytes that are ready, without waiting.
  // Returns false once the input has ended.
  virtual bool readReady(std::string& into) = 0;
  // Waits until input is ready or has ended, for at most `timeout` (no
  // limit when negative). Returns whether it is.
  virtual bool waitReadable(std::chrono::milliseconds timeout) = 0;
};

// The keys in a byte stream, decoded as decodeKey does for bytes from
// `kind` (from a terminal only CR is Enter; from a pipe or a file LF is
// too): an escape sequence whose start has arrived is given a moment for
// its rest, then taken as it stands. Used where the keyboard arrives as
// bytes: POSIX terminals, and pipes and files on every platform.
class ByteKeyReader {
 public:
  ByteKeyReader(ByteSource& source, KeySource kind) : source_(source), kind_(kind) {}

  // As Terminal::readKey.
  std::optional<Key> readKey();
  // As Terminal::waitForKey.
  void waitForKey();

 private:
  void readInput();

  ByteSource& source_;
  KeySource kind_;
  std::string input_;  // bytes read but not yet decoded
  bool inputEnded_ = false;
};

}  // namespace vortling
