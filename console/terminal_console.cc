#include "console/terminal_console.h"

#include "console/display_width.h"

namespace vortling {
namespace {

constexpr int kTabWidth = 8;
// The most output a dumb console holds back.
constexpr std::size_t kHeldOutputLimit = 16384;

}  // namespace

void TerminalConsole::clearScreen() {
  flush();
  if (terminal_.smart()) terminal_.clearScreen();
  column_ = rowColumn_ = 0;
  rows_ = 1;
  previousLineRows_ = 0;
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
  // The Windows console moves on as soon as the row is full.
  if (width_ > 0 && rowColumn_ == width_ && !terminal_.defersWrap()) {
    ++rows_;
    rowColumn_ = 0;
  }
}

void TerminalConsole::cursorUp() {
  if (column_ == 0) rewriting_ = true;
  if (!terminal_.smart()) return;
  flush();
  if (previousLineRows_ > 0 && column_ == 0) {
    terminal_.rewind(previousLineRows_);
    column_ = rowColumn_ = 0;
    rows_ = 1;
  } else {
    terminal_.cursorUp();
  }
  previousLineRows_ = 0;
}

void TerminalConsole::endLine() {
  output_ += terminal_.lineEnd();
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

std::optional<Key> TerminalConsole::pollKey() {
  flush();
  return terminal_.readKey();
}

void TerminalConsole::waitForInput() {
  flush();
  terminal_.waitForKey();
}

void TerminalConsole::pause(std::chrono::milliseconds duration) {
  flush();
  terminal_.sleep(duration);
}

}  // namespace vortling
