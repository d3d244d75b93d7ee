/*
 * Bytes go to libvterm one at a time, and how the cursor moves across each byte shows whether text
 * wrapped into a new row. The flags that record this follow the rows as they scroll, and a small
 * escape-sequence parser keeps cursor jumps from being taken for wraps. A rewrapping resize joins
 * flagged rows into lines, opens a new terminal of the new size, feeds the lines back through the
 * same path and restores the cursor from its place in its line.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include <algorithm>

#include "platform/utf8.h"

namespace vortling {
namespace {

// libvterm calls this when a row leaves at the top; `scrolled` is the screen's scrolled_ counter,
// handed over in open.
int onPushLine(int /*columns*/, const VTermScreenCell* /*cells*/, void* scrolled) {
  ++*static_cast<int*>(scrolled);
  return 1;
}

VTermPos cursorOf(VTerm* vterm) {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm), &position);
  return position;
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns) { open(rows, columns); }

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

void VtermScreen::open(int rows, int columns) {
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.sb_pushline = onPushLine;
    return c;
  }();
  if (vterm_ != nullptr) vterm_free(vterm_);
  rows_ = rows;
  columns_ = columns;
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &callbacks, &scrolled_);
  vterm_screen_reset(screen_, 1);
  wrapped_.assign(static_cast<std::size_t>(rows), false);
  scrolled_ = 0;
  escape_ = Escape::none;
  csiParameters_.clear();
}

void VtermScreen::feed(std::string_view bytes) {
  for (char byte : bytes) feedByte(byte);
}

void VtermScreen::feedByte(char byte) {
  VTermPos before = cursorOf(vterm_);
  int scrolledBefore = scrolled_;
  vterm_input_write(vterm_, &byte, 1);
  VTermPos after = cursorOf(vterm_);
  int scrolls = scrolled_ - scrolledBefore;
  if (scrolls > 0) {
    // The rows moved up, so their flags move with them; rows that come in at the bottom start
    // unflagged.
    wrapped_.erase(wrapped_.begin(), wrapped_.begin() + std::min<int>(scrolls, rows_));
    wrapped_.resize(static_cast<std::size_t>(rows_), false);
  }

  // Taken before the state below changes, so that the byte that ends a sequence, such as the H of
  // a cursor move, still counts as part of it.
  bool partOfSequence = escape_ != Escape::none || byte == '\x1b';
  if (escape_ == Escape::none && byte == '\x1b') {
    escape_ = Escape::started;
  } else if (escape_ == Escape::started) {
    escape_ = byte == '[' ? Escape::csi : Escape::none;
    csiParameters_.clear();
  } else if (escape_ == Escape::csi) {
    if (byte >= 0x40 && byte <= 0x7e) {
      escape_ = Escape::none;
      // Erasing in the display: what is erased no longer continues a row.
      if (byte == 'J' && csiParameters_ == "2") {
        std::fill(wrapped_.begin(), wrapped_.end(), false);
      } else if (byte == 'J' && (csiParameters_.empty() || csiParameters_ == "0")) {
        // With the cursor at row 3, column 5, the start of row 3 survives and flags are cleared
        // from row 4 on; at column 0 row 3 loses its flag too.
        for (int r = after.row + (after.col == 0 ? 0 : 1); r < rows_; ++r) wrapped_[r] = false;
      }
    } else {
      csiParameters_ += byte;
    }
  }
  bool lineFeed = byte == '\n' || byte == '\v' || byte == '\f';
  // On the last of 24 rows a wrap leaves the cursor at row 23 but scrolls once, so 23 + 1 still
  // equals 23 + 1.
  if (!partOfSequence && !lineFeed && after.row + scrolls == before.row + 1) {
    wrapped_[after.row] = true;
  }
}

std::vector<VtermScreen::Cell> VtermScreen::cells(int row) const {
  std::vector<Cell> result;
  for (int column = 0; column < columns_;) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    Cell c;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
      appendUtf8(c.chars, cell.chars[i]);
    // A wide character takes two columns, so the loop steps over its second one; a width of at
    // least 1 keeps the loop moving.
    c.width = cell.width > 0 ? cell.width : 1;
    result.push_back(c);
    column += c.width;
  }
  while (!result.empty() && result.back().chars.empty()) result.pop_back();
  return result;
}

void VtermScreen::resize(int rows, int columns, Resize kind) {
  if (kind == Resize::cut) {
    vterm_set_size(vterm_, rows, columns);
    rows_ = rows;
    columns_ = columns;
    wrapped_.assign(static_cast<std::size_t>(rows), false);
    return;
  }
  // The screen's lines, each the rows it wrapped into joined, and where in
  // them the cursor stands.
  VTermPos cursor = cursorOf(vterm_);
  std::vector<std::vector<Cell>> lines;
  std::size_t cursorLine = 0;
  std::size_t cursorOffset = 0;  // cells of its line before the cursor
  for (int r = 0; r < rows_; ++r) {
    if (r == 0 || !wrapped_[r]) lines.emplace_back();
    std::vector<Cell> row = cells(r);
    if (r == cursor.row) {
      cursorLine = lines.size() - 1;
      std::size_t before = 0;
      int column = 0;
      for (; before < row.size() && column < cursor.col; ++before) column += row[before].width;
      // The cursor may stand past the row's last written cell.
      std::size_t past = column < cursor.col ? static_cast<std::size_t>(cursor.col - column) : 0;
      // The row is not appended yet, so this starts from the cells of the rows joined before it:
      // 10 there, 3 narrow ones here and the cursor at column 5 give 10 + 3 + 2 = 15.
      cursorOffset = lines.back().size() + before + past;
    }
    lines.back().insert(lines.back().end(), row.begin(), row.end());
  }
  while (lines.size() > cursorLine + 1 && lines.back().empty()) lines.pop_back();

  // Written again at the new size, they wrap at the new width.
  open(rows, columns);
  VTermPos newCursor{0, 0};
  int scrolledAtCursor = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) feed("\r\n");
    for (std::size_t j = 0; j <= lines[i].size(); ++j) {
      if (i == cursorLine && j == cursorOffset) {
        newCursor = cursorOf(vterm_);
        scrolledAtCursor = scrolled_;
      }
      if (j == lines[i].size()) break;
      feed(lines[i][j].chars.empty() ? std::string(" ") : lines[i][j].chars);
    }
    if (i == cursorLine && cursorOffset > lines[i].size()) {
      feed(std::string(cursorOffset - lines[i].size(), ' '));
      newCursor = cursorOf(vterm_);
      scrolledAtCursor = scrolled_;
    }
  }
  // Rows that scrolled off after the cursor was noted carried it up: noted at row 4 with 2
  // scrolled, and 5 scrolled at the end, it belongs at row 1.
  int row = std::max(0, newCursor.row - (scrolled_ - scrolledAtCursor));
  feed("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(newCursor.col + 1) + "H");
}

std::string VtermScreen::row(int row) const {
  std::string text;
  for (const Cell& cell : cells(row)) text += cell.chars.empty() ? " " : cell.chars;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VtermScreen::text() const {
  std::string all;
  for (int r = 0; r < rows_; ++r) all += row(r) + "\n";
  while (all.size() >= 2 && all.compare(all.size() - 2, 2, "\n\n") == 0) all.pop_back();
  // A blank screen still has one line end left after the loop above.
  if (all == "\n") all.clear();
  return all;
}

int VtermScreen::cursorRow() const { return cursorOf(vterm_).row; }

int VtermScreen::cursorColumn() const { return cursorOf(vterm_).col; }

}  // namespace vortling
