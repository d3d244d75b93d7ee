#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vortling {

// UTF-8, in one place: how long a character is, decoding one, encoding one.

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

// One character cut from UTF-8 text.
struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 0;  // bytes taken from the text
  bool valid = false;      // false for a byte that starts no valid character
};

// Whether a surrogate's three-byte form counts as a character: only where
// UTF-8 carries Windows names (WTF-8), never in text shown.
enum class Surrogates { invalid, accepted };

// Decodes a character of more than one byte (or an invalid one).
Utf8Char decodeUtf8Sequence(std::string_view text, Surrogates surrogates);

// Decodes the character at the start of non-empty `text`. An invalid,
// overlong or cut-off sequence yields its first byte alone, `valid` false.
inline Utf8Char decodeUtf8(std::string_view text, Surrogates surrogates = Surrogates::invalid) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Utf8Char{lead, 1, true};
  return decodeUtf8Sequence(text, surrogates);
}

// Appends the UTF-8 form of `codePoint` (a surrogate included) to `out`.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace vortling
