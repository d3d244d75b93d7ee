#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace vortling {

// The failure report's texts: the one table of what each operation and
// each note says (failure_text.cc), beside textOf(FailureKind).

// What the user reads for `operation`, after "while ".
std::string_view textOf(Operation operation);

// What the user reads for `note`, after " - ".
std::string textOf(const Note& note);

// The whole failure as the user reads it: its kind's text, "while" the
// operation and the file's name in double quotes (unless it has none), and
// each note after " - ". It holds names as they are: the console shows it
// only as a ShownName.
std::string failureText(const Failure& failure);

}  // namespace vortling
