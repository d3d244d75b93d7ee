#include "console/terminal_console.h"

#include "console/display_width.h"
#include "console/key_decoder.h"

namespace vortling {
namespace {

constexpr int kTabWidth = 8;
// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr std::chrono::milliseconds kEscapeWait{50};
// The most output a dumb console holds back.
constexpr std::size_t kHeldOutputLimit = 16384;

}  // namespace

void TerminalConsole::clearScreen() {
  if (terminal_.smart()) output_ += "\x1b[H\x1b[2J";
  column_ = rowColumn_ = 0;
  rows_ = 1;
  previousLineRows_ = 0;
  flush();
}

void TerminalConsole::writeText(std::string_view text) {
  while (!text.empty()) {
    if (text[0] == '\t') {
      int spaces = kTabWidth - column_ % kTabWidth;
      for (int i = 0; i < spaces; ++i) {
        output_ += ' ';
        advance(1);
      }
      text.remove_prefix(1);
      continue;
    }
    if (text[0] == kCursorUp) {
      cursorUp();
      text.remove_prefix(1);
      continue;
    }
    Utf8Char c = decodeUtf8(text);
    output_.append(text.substr(0, c.length));
    advance(c.valid ? displayWidth(c.codePoint) : 1);
    text.remove_prefix(c.length);
  }
}

void TerminalConsole::advance(int columns) {
  if (column_ == 0 && rows_ == 1 && rowColumn_ == 0)
    width_ = terminal_.smart() ? terminal_.width() : 0;
  previousLineRows_ = 0;
  // A character that does not fit in what is left of the row goes to the
  // next row, as terminals wrap.
  if (width_ > 0 && rowColumn_ + columns > width_) {
    ++rows_;
    rowColumn_ = 0;
  }
  rowColumn_ += columns;
  column_ += columns;
}

void TerminalConsole::cursorUp() {
  if (column_ == 0) rewriting_ = true;
  if (!terminal_.smart()) return;
  if (previousLineRows_ > 0 && column_ == 0) {
    output_ += "\x1b[" + std::to_string(previousLineRows_) + "A\r\x1b[J";
    column_ = rowColumn_ = 0;
    rows_ = 1;
  } else {
    output_ += "\x1b[A";
  }
  previousLineRows_ = 0;
}

void TerminalConsole::endLine() {
  output_ += terminal_.smart() ? "\r\n" : "\n";
  previousLineRows_ = rows_;
  column_ = rowColumn_ = 0;
  rows_ = 1;
  bool hold = rewriting_ && !terminal_.smart() && output_.size() < kHeldOutputLimit;
  rewriting_ = false;
  if (!hold) flush();
}

void TerminalConsole::flush() {
  if (output_.empty()) return;
  std::string pending;
  pending.swap(output_);
  terminal_.write(pending);
}

void TerminalConsole::readInput() {
  if (!inputEnded_ && !terminal_.readReady(input_)) inputEnded_ = true;
}

std::optional<Key> TerminalConsole::pollKey() {
  flush();
  readInput();
  DecodedKey decoded = decodeKey(input_, inputEnded_);
  if (decoded.status == DecodedKey::Status::incomplete) {
    // The rest of a sequence is normally sent together with its start; give
    // a slow line a moment before taking what is there as it stands.
    if (terminal_.waitReadable(kEscapeWait)) readInput();
    decoded = decodeKey(input_, true);
  }
  if (decoded.status == DecodedKey::Status::none) {
    return inputEnded_ ? std::optional<Key>(Key::endOfInputKey()) : std::nullopt;
  }
  input_.erase(0, decoded.length);
  return decoded.key;
}

void TerminalConsole::waitForInput() {
  flush();
  if (!input_.empty() || inputEnded_) return;
  terminal_.waitReadable(std::chrono::milliseconds(-1));
}

void TerminalConsole::pause(std::chrono::milliseconds duration) {
  flush();
  terminal_.sleep(duration);
}

}  // namespace vortling
