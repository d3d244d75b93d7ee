#pragma once

#include <string>
#include <string_view>

namespace vortling {

// What stands for a byte or character that is not printable text.
inline constexpr char kPlaceholder = '?';

// A name (or any other text from outside the program) as the console shows
// it: each C0 control (TAB, CR and LF among them), DEL and C1 control, and
// each byte that is not part of valid UTF-8, becomes one kPlaceholder, one
// column wide, so that no name can move the cursor or send the terminal a
// control sequence. Printable text is kept as it is. Only this rule makes
// one, and the console takes text from outside the program in no other form.
class ShownName {
 public:
  explicit ShownName(std::string_view name);

  std::string_view text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vortling
