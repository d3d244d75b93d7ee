#pragma once

#include <string>
#include <string_view>

namespace vortling {

// The log's line for a converted image, CR LF included: its field, a TAB
// and ": ROM Flipped Back". The field keeps its bytes as they are.
std::string logLine(std::string_view field);

// Whether `line` (without its CR LF) is a line the program writes to the
// log: the field of a converted image's entry (a name the listing can carry,
// padded with spaces to twelve characters, or the longer name itself), a TAB
// and ": ROM Flipped Back".
bool isLogLine(std::string_view line);

// Whether `piece` is how a log line begins, as a write that ran out of space
// leaves it: a non-empty start of such a line, CR LF included, short of the
// whole line.
bool isLogLineStart(std::string_view piece);

// Whether `piece` is how a log line ends, as an append whose earlier part
// did not reach the disk leaves it: a non-empty end of such a line, CR LF
// included, that is no whole line itself.
bool isLogLineEnd(std::string_view piece);

// Whether `tail`, what the log holds after the place where `line` was being
// appended when the machine crashed, is what that append can leave: no
// longer than the line, each byte the line's own or a NUL byte (where the
// file's new length reached the disk but its data did not).
bool isCrashedAppend(std::string_view tail, std::string_view line);

}  // namespace vortling
