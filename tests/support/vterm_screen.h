#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vortling {

// A terminal screen rendered by libvterm from the bytes a program wrote:
// what a user would see.
class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  // How a terminal changes its screen when its window is resized.
  enum class Resize {
    // As most terminals do (tmux, VTE, kitty, Windows Terminal): every line
    // that wrapped is wrapped again at the new width, the cursor keeps its
    // place in its line, and rows that no longer fit leave at the top.
    rewrap,
    // As xterm, the Linux console and libvterm itself do: every row keeps
    // its place, cut short when narrower, and the cursor stays.
    cut,
  };
  void resize(int rows, int columns, Resize kind = Resize::rewrap);
  // Row `row` (from 0) as UTF-8, trailing blanks removed.
  std::string row(int row) const;
  // Every row, each followed by "\n", trailing blank rows removed.
  std::string text() const;
  int cursorRow() const;
  int cursorColumn() const;  // from 0
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  struct Cell {
    std::string chars;  // UTF-8; empty for a cell nothing was written to
    int width = 1;
  };

  void open(int rows, int columns);
  void feedByte(char byte);
  // The cells of row `row` up to its last written one.
  std::vector<Cell> cells(int row) const;

  int rows_ = 0;
  int columns_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  // Which rows continue the row above because the text wrapped into them
  // (libvterm 0.1 does not say), followed byte by byte: a row reached by
  // anything but a line feed or a control sequence was wrapped into.
  std::vector<bool> wrapped_;
  int scrolled_ = 0;  // rows that have left at the top so far
  enum class Escape { none, started, csi } escape_ = Escape::none;
  std::string csiParameters_;
};

}  // namespace vortling
