#include "console/terminal_console.h"

#include "console/display_width.h"

namespace vortling {
namespace {

constexpr int kTabWidth = 8;
// The most output a console holds back.
constexpr std::size_t kHeldOutputLimit = 16384;

// The screen rows a line of characters of `widths` takes on a terminal
// `width` columns wide: a character that does not fit in what is left of a
// row goes to the next row, as terminals wrap (and re-wrap when resized).
// Where the wrap is not deferred (the Windows console) the cursor moves to
// the next row as soon as a row is full, so a line that fills its last row
// exactly takes the row after it too.
int rowsTaken(const std::vector<std::uint8_t>& widths, int width, bool defersWrap) {
  int rows = 1;
  int column = 0;
  if (width <= 0) return rows;
  for (int columns : widths) {
    if (column + columns > width) {
      ++rows;
      column = 0;
    }
    column += columns;
    if (column == width && !defersWrap) {
      ++rows;
      column = 0;
    }
  }
  return rows;
}

// The columns a line of characters of `widths` leaves empty at the ends of
// rows on a terminal `width` columns wide: a wide character that does not
// fit in what is left of a row starts the next one, as rowsTaken has it.
int columnsLeftEmpty(const std::vector<std::uint8_t>& widths, int width) {
  int empty = 0;
  int column = 0;
  for (int columns : widths) {
    if (column + columns > width) {
      empty += width - column;
      column = 0;
    }
    column += columns;
    if (column >= width) column = 0;
  }
  return empty;
}

// How many characters `text` starts with that are printable ASCII: one
// column each, one byte each.
std::size_t plainPrefix(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= ' ' && text[n] < '\x7f') ++n;
  return n;
}

}  // namespace

void TerminalConsole::clearScreen() {
  flush();
  if (terminal_.smart()) terminal_.clearScreen();
  column_ = 0;
  line_.clear();
  afterLineEnd_ = false;
}

void TerminalConsole::writeText(std::string_view text) {
  while (!text.empty()) {
    if (text[0] == kCursorUp) {
      cursorUp();
      text.remove_prefix(1);
      continue;
    }
    // A line of its own: the rewrite held back goes first.
    if (!replacing_) writeHeld();
    // Names and messages are mostly plain ASCII: taken a run at a time.
    if (std::size_t plain = plainPrefix(text)) {
      output_.append(text.substr(0, plain));
      advance(1, plain);
      text.remove_prefix(plain);
      continue;
    }
    if (text[0] == '\t') {
      // Stops are counted from the line's start (so a terminal that re-wraps
      // the line when resized keeps them), over the columns the terminal
      // shows: a wide character that did not fit at the end of a row has
      // left a column empty there.
      const int width = terminal_.smart() ? terminal_.width() : 0;
      const int column = column_ + (width > 0 ? columnsLeftEmpty(line_, width) : 0);
      int spaces = kTabWidth - column % kTabWidth;
      for (int i = 0; i < spaces; ++i) {
        output_ += ' ';
        advance(1);
      }
      text.remove_prefix(1);
      continue;
    }
    Utf8Char c = decodeUtf8(text);
    output_.append(text.substr(0, c.length));
    advance(c.valid ? displayWidth(c.codePoint) : 1);
    text.remove_prefix(c.length);
  }
}

void TerminalConsole::advance(int columns, std::size_t count) {
  afterLineEnd_ = false;
  if (terminal_.smart()) line_.insert(line_.end(), count, static_cast<std::uint8_t>(columns));
  column_ += columns * static_cast<int>(count);
}

void TerminalConsole::cursorUp() {
  if (column_ == 0) rewriting_ = true;
  if (!terminal_.smart()) return;
  if (afterLineEnd_ && column_ == 0) {
    // Where the old line's rows begin is worked out when the new line is
    // written, at the width of that moment.
    replacing_ = true;
  } else {
    flush();
    terminal_.cursorUp();
  }
  afterLineEnd_ = false;
}

void TerminalConsole::writeRewrite(std::string_view text, const std::vector<std::uint8_t>& widths) {
  // The width now, not when the line was written: a terminal resized
  // since has re-wrapped the line into as many rows as it takes now.
  const int width = terminal_.width();
  const bool defers = terminal_.defersWrap();
  std::string_view end = terminal_.lineEnd();
  if (terminal_.savesCursor() && text.ends_with(end)) {
    text.remove_suffix(end.size());
    // Room for the rows the line takes now, and one to spare for a
    // terminal narrower than it says.
    terminal_.rewriteInPlace(anchored_ ? 0 : rowsTaken(previousLine_, width, defers),
                             rowsTaken(widths, width, defers), text);
    anchored_ = true;
    anchoredRow_.assign(text);
  } else {
    settle();
    terminal_.rewrite(rowsTaken(previousLine_, width, defers), text);
  }
  lastRewrite_ = terminal_.now();
}

void TerminalConsole::settle() {
  if (!anchored_) return;
  anchored_ = false;
  anchoredRow_ += terminal_.lineEnd();
  terminal_.write(anchoredRow_);
  anchoredRow_.clear();
}

void TerminalConsole::writeHeld() {
  if (held_.empty()) return;
  writeRewrite(held_, heldLine_);
  held_.clear();
  previousLine_.swap(heldLine_);
  heldLine_.clear();
}

void TerminalConsole::endLine() {
  output_ += terminal_.lineEnd();
  column_ = 0;
  afterLineEnd_ = true;
  if (replacing_) {
    replacing_ = false;
    rewriting_ = false;
    // A rewrite soon after the last one waits, and gives way to the next.
    if (terminal_.now() - lastRewrite_ < kRewriteInterval) {
      held_.swap(output_);
      heldLine_.swap(line_);
    } else {
      held_.clear();
      writeRewrite(output_, line_);
      previousLine_.swap(line_);
    }
    output_.clear();
    line_.clear();
    return;
  }
  writeHeld();
  previousLine_.swap(line_);
  line_.clear();
  // Output that nobody watches line by line (a file, a pipe) is written in
  // large pieces, which saves a system call for nearly every line.
  bool hold = output_.size() < kHeldOutputLimit &&
              (!terminal_.isTerminal() || (rewriting_ && !terminal_.smart()));
  rewriting_ = false;
  if (!hold) flush();
}

void TerminalConsole::flush() {
  if (replacing_) {
    // A rewrite written before its line ends; the rest follows as usual.
    replacing_ = false;
    held_.clear();
    heldLine_.clear();
    std::string pending;
    pending.swap(output_);
    writeRewrite(pending, line_);
    return;
  }
  writeHeld();
  settle();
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
