#pragma once

#include <cstddef>
#include <string_view>

namespace vortling {

// The number of terminal columns a Unicode code point takes: 0 for
// combining marks and other zero-width characters, 2 for East Asian wide
// and fullwidth characters (and emoji), 1 for every other character.
int displayWidth(char32_t codePoint);

// One character cut from UTF-8 text.
struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 0;  // bytes taken from the text
  bool valid = false;      // false for a byte that starts no valid character
};

// Decodes the character at the start of non-empty `text`. An invalid or
// cut-off sequence yields its first byte alone, with `valid` false.
Utf8Char decodeUtf8(std::string_view text);

}  // namespace vortling
