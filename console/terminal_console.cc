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

// The screen rows a line of characters of `widths` takes on a terminal
// `width` columns wide: a character that does not fit in what is left of a
// row goes to the next row, as terminals wrap (and re-wrap when resized).
int rowsTaken(const std::vector<std::uint8_t>& widths, int width) {
  int rows = 1;
  int column = 0;
  if (width <= 0) return rows;
  for (int columns : widths) {
    if (column + columns > width) {
      ++rows;
      column = 0;
    }
    column += columns;
  }
  return rows;
}

}  // namespace

void TerminalConsole::clearScreen() {
  if (terminal_.smart()) output_ += "\x1b[H\x1b[2J";
  column_ = 0;
  line_.clear();
  afterLineEnd_ = false;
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
  afterLineEnd_ = false;
  if (terminal_.smart()) line_.push_back(static_cast<std::uint8_t>(columns));
  column_ += columns;
}

void TerminalConsole::cursorUp() {
  if (column_ == 0) rewriting_ = true;
  if (!terminal_.smart()) return;
  if (afterLineEnd_ && column_ == 0) {
    // The width now, not when the line was written: a terminal resized
    // since has re-wrapped the line into as many rows as it takes now.
    int rows = rowsTaken(previousLine_, terminal_.width());
    output_ += "\x1b[" + std::to_string(rows) + "A\r\x1b[J";
  } else {
    output_ += "\x1b[A";
  }
  afterLineEnd_ = false;
}

void TerminalConsole::endLine() {
  output_ += terminal_.smart() ? "\r\n" : "\n";
  previousLine_.swap(line_);
  line_.clear();
  afterLineEnd_ = true;
  column_ = 0;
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
  KeySource source = terminal_.inputIsTerminal() ? KeySource::terminal : KeySource::stream;
  DecodedKey decoded = decodeKey(input_, inputEnded_, source);
  if (decoded.status == DecodedKey::Status::incomplete) {
    // The rest of a sequence is normally sent together with its start; give
    // a slow line a moment before taking what is there as it stands.
    if (terminal_.waitReadable(kEscapeWait)) readInput();
    decoded = decodeKey(input_, true, source);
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
