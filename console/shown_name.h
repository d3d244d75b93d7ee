#pragma once

#include <string>
#include <string_view>

namespace vortling {

// What stands for a byte or character that is not printable text.
inline constexpr char kPlaceholder = '?';

// `name` (or any other text from outside the program) as the console shows
// it: each C0 control (TAB, CR and LF among them), DEL and C1 control, and
// each byte that is not part of valid UTF-8, becomes one kPlaceholder, one
// column wide, so that no name can move the cursor or send the terminal a
// control sequence. Printable text is kept as it is.
std::string shownName(std::string_view name);

}  // namespace vortling
