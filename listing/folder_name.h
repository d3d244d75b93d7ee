#pragma once

#include <string_view>

namespace vortling {

// Whether `name` can be the name of a file in the current directory, and so
// reaches no other folder when opened: not empty, no "/" or NUL, and neither
// "." nor "..". Every name the run opens from its listing passes this.
bool isNameOfThisFolder(std::string_view name);

// Whether `piece` can be how a listing entry's field or a log line's field
// begins, as a write cut short leaves it: not empty, no space first, and no
// byte that no listed name holds (NUL, "/", TAB, CR, LF).
bool isFieldStart(std::string_view piece);

}  // namespace vortling
