#pragma once

#include <span>

namespace vortling {

// Exchanges the two 16-bit halves of every group of four bytes, in place:
// b0 b1 b2 b3 becomes b2 b3 b0 b1. It is its own inverse. A trailing part
// shorter than four bytes is left as it is.
void swapHalfWords(std::span<char> bytes);

}  // namespace vortling
