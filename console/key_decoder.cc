#include "console/key_decoder.h"

#include <string>

#include "console/display_width.h"

namespace vortling {
namespace {

constexpr char kEscape = '\x1b';

// PC scan codes of the keys terminals send as escape sequences.
enum ScanCode : unsigned char {
  kUnknown = 0x00,
  kF1 = 0x3b,  // F1 to F10 are consecutive
  kHome = 0x47,
  kUp = 0x48,
  kPageUp = 0x49,
  kLeft = 0x4b,
  kRight = 0x4d,
  kEnd = 0x4f,
  kDown = 0x50,
  kPageDown = 0x51,
  kInsert = 0x52,
  kDelete = 0x53,
  kF11 = 0x85,
  kF12 = 0x86,
};

const DecodedKey kIncomplete = {DecodedKey::Status::incomplete, Key{}, 0};

DecodedKey scanKey(unsigned char code, std::size_t length) {
  return DecodedKey{DecodedKey::Status::key, Key{std::string{'\0', static_cast<char>(code)}},
                    length};
}

DecodedKey charKey(std::string_view bytes, std::size_t length) {
  return DecodedKey{DecodedKey::Status::key, Key{std::string(bytes.substr(0, length))}, length};
}

// The key named by the final letter of "ESC [ ... X" or "ESC O X".
unsigned char letterCode(char letter) {
  switch (letter) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return kUnknown;
  }
}

// The key named by the number of "ESC [ n ~" (modifiers follow after ';').
unsigned char tildeCode(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kF1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kF1 + 5 + (number - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return kUnknown;
  }
}

// "ESC [" followed by parameter bytes, intermediate bytes and a final byte.
DecodedKey decodeCsi(std::string_view bytes, bool complete) {
  std::size_t i = 2;
  // The Linux console sends F1 to F5 as "ESC [ [ A" to "ESC [ [ E".
  if (i < bytes.size() && bytes[i] == '[') {
    if (i + 1 >= bytes.size()) {
      return complete ? scanKey(kUnknown, bytes.size()) : kIncomplete;
    }
    char letter = bytes[i + 1];
    unsigned char code = letter >= 'A' && letter <= 'E' ? kF1 + (letter - 'A') : kUnknown;
    return scanKey(code, i + 2);
  }
  int number = 0;
  bool inFirstNumber = true;
  for (; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7e) {
      unsigned char code = c == '~' ? tildeCode(number) : letterCode(static_cast<char>(c));
      return scanKey(code, i + 1);
    }
    if (c < 0x20 || c > 0x3f) return scanKey(kUnknown, i);  // not a sequence byte
    if (c >= '0' && c <= '9' && inFirstNumber) {
      number = number < 1000 ? number * 10 + (c - '0') : number;
    } else {
      inFirstNumber = false;
    }
  }
  return complete ? scanKey(kUnknown, bytes.size()) : kIncomplete;
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, bool complete, KeySource source) {
  if (bytes.empty()) return DecodedKey{};
  char first = bytes[0];
  if (first == '\r' || (first == '\n' && source == KeySource::stream))
    return DecodedKey{DecodedKey::Status::key, Key{"\r"}, 1};
  if (first == kEscape) {
    if (bytes.size() == 1) {
      return complete ? charKey(bytes, 1) : kIncomplete;
    }
    if (bytes[1] == '[') return decodeCsi(bytes, complete);
    if (bytes[1] == 'O') {
      if (bytes.size() == 2) {
        return complete ? scanKey(kUnknown, 2) : kIncomplete;
      }
      return scanKey(letterCode(bytes[2]), 3);
    }
    // ESC and a character is that character with Alt held: one key, Esc.
    unsigned char next = static_cast<unsigned char>(bytes[1]);
    std::size_t length = next >= 0x20 && next < 0x7f ? 2 : 1;
    return DecodedKey{DecodedKey::Status::key, Key{std::string(1, kEscape)}, length};
  }
  // A character whose bytes have not all come yet is waited for; a byte
  // that begins no valid character is a key of its own.
  std::size_t length = utf8SequenceLength(static_cast<unsigned char>(first));
  if (length > bytes.size()) {
    return complete ? charKey(bytes, bytes.size()) : kIncomplete;
  }
  return charKey(bytes, decodeUtf8(bytes).length);
}

}  // namespace vortling
