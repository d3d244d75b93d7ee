/*
 * Decodes and encodes one UTF-8 character at a time. Decoding takes the length from the lead byte,
 * gathers six bits from each continuation byte and checks the value last. Encoding picks the
 * length from the value and writes the same layout, surrogates included.
 */
#include "platform/utf8.h"

#include "platform/utf16.h"

namespace vortling {

Utf8Char decodeUtf8Sequence(std::string_view text, Surrogates surrogates) {
  unsigned char lead = static_cast<unsigned char>(text[0]);
  // Only one byte is given up, so a caller resumes at the next: in E2 28 A1, the 28 is still read
  // as "(".
  Utf8Char invalid{lead, 1, false};
  std::size_t length = utf8SequenceLength(lead);
  if (length == 1) return Utf8Char{lead, 1, true};
  if (length == 0 || text.size() < length) return invalid;
  // The lead byte's own bits, and the smallest value that needs `length`
  // bytes (anything below is an overlong form).
  constexpr char32_t kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t value = lead & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) != 0x80) return invalid;
    // For C3 A9, the lead leaves 3, and (3 << 6) | 29 hex gives E9.
    value = (value << 6) | (c & 0x3f);
  }
  // E0 9F BF gathers to 7FF, below the 800 that needs three bytes, so it is refused as overlong.
  if (value < kSmallest[length] || value > 0x10ffff ||
      (isSurrogate(value) && surrogates == Surrogates::invalid)) {
    return invalid;
  }
  return Utf8Char{value, length, true};
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

}  // namespace vortling
