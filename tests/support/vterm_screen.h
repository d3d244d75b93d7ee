#pragma once

#include <string>
#include <string_view>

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
  // Row `row` (from 0) as UTF-8, trailing blanks removed.
  std::string row(int row) const;
  // Every row, each followed by "\n", trailing blank rows removed.
  std::string text() const;
  int cursorRow() const;
  int cursorColumn() const;  // from 0
  int rows() const { return rows_; }

 private:
  int rows_;
  int columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
};

}  // namespace vortling
