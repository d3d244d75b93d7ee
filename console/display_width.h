#pragma once

#include <cstddef>
#include <string_view>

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

// One character cut from UTF-8 text.
struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 0;  // bytes taken from the text
  bool valid = false;      // false for a byte that starts no valid character
};

// How many bytes the UTF-8 character that begins with `lead` takes: 1 for
// ASCII, 2 to 4 for the lead byte of a longer one, 0 for a byte that
// begins no character (a continuation byte, C0, C1, F5 and above).
constexpr std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Decodes a character of more than one byte (or an invalid one).
Utf8Char decodeUtf8Sequence(std::string_view text);

// Decodes the character at the start of non-empty `text`. An invalid or
// cut-off sequence yields its first byte alone, with `valid` false.
inline Utf8Char decodeUtf8(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Utf8Char{lead, 1, true};
  return decodeUtf8Sequence(text);
}

}  // namespace vortling
