#pragma once

#include <cstddef>
#include <string_view>

#include "platform/utf8.h"

namespace vortling {

// The width of a code point from U+0300 on, looked up in the tables.
int tableDisplayWidth(char32_t codePoint);

// The number of terminal columns a Unicode code point takes: 0 for
// combining marks and other zero-width characters, 2 for East Asian wide
// and fullwidth characters (and emoji), 1 for every other character.
inline int displayWidth(char32_t codePoint) {
  // Nothing below U+0300 is zero-width or wide: names and report texts,
  // mostly ASCII, are measured without a table search.
  return codePoint < 0x0300 ? 1 : tableDisplayWidth(codePoint);
}

}  // namespace vortling
