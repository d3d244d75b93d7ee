/*
 * Filters each console event, picks one key for it and returns that key once per repeat. Filtering
 * comes first, so releases and lone modifiers leave the remembered high surrogate untouched, and a
 * character outside the BMP survives a key release between its two halves. An event that does give
 * a key clears that memory.
 */
#include "console/console_key_mapper.h"

#include <string>

#include "platform/utf16.h"

namespace vortling {
namespace {

// The Windows virtual-key codes the mapping looks at.
enum VirtualKey : std::uint16_t {
  kShift = 0x10,
  kControl = 0x11,
  kAlt = 0x12,
  kCapsLock = 0x14,
  kEscape = 0x1b,
  kLeftWindows = 0x5b,
  kRightWindows = 0x5c,
  kF11 = 0x7a,
  kF12 = 0x7b,
  kNumLock = 0x90,
  kScrollLock = 0x91,
  kLeftShift = 0xa0,  // to 0xa5, right Alt
  kRightAlt = 0xa5,
};

// The scan codes DOS gave F11 and F12; the console reports the keyboard's own.
constexpr unsigned char kDosF11 = 0x85;
constexpr unsigned char kDosF12 = 0x86;

bool isModifier(std::uint16_t key) {
  return key == kShift || key == kControl || key == kAlt || key == kCapsLock ||
         key == kLeftWindows || key == kRightWindows || key == kNumLock || key == kScrollLock ||
         (key >= kLeftShift && key <= kRightAlt);
}

Key scanKey(unsigned char code) { return Key{std::string{'\0', static_cast<char>(code)}}; }

}  // namespace

std::vector<Key> ConsoleKeyMapper::map(const ConsoleKeyEvent& event) {
  bool composedWithAlt = !event.keyDown && event.virtualKey == kAlt && event.character != 0;
  if (!event.keyDown && !composedWithAlt) return {};
  if (isModifier(event.virtualKey) && !composedWithAlt) return {};

  std::optional<Key> key;
  if (event.virtualKey == kEscape) {
    key = Key{"\x1b"};
  } else if (event.virtualKey == kF11 && event.character == 0) {
    key = scanKey(kDosF11);
  } else if (event.virtualKey == kF12 && event.character == 0) {
    key = scanKey(kDosF12);
  } else if (event.character == 0) {
    // The cast keeps the low byte of the scan code: F1's 0x3b becomes the characters 0 and 0x3b.
    key = scanKey(static_cast<unsigned char>(event.scanCode));
  } else if (isHighSurrogate(event.character)) {
    // The second half comes in the next event.
    highSurrogate_ = event.character;
    return {};
  } else {
    std::u16string units;
    // With 0xd83c kept from an earlier event, 0xdf44 completes U+1F344, one key of four UTF-8
    // bytes.
    if (isLowSurrogate(event.character) && highSurrogate_ != 0) units += highSurrogate_;
    units += event.character;
    key = Key{toUtf8(units)};
  }
  highSurrogate_ = 0;
  // A repeat count of 0 still gives one key.
  std::uint16_t count = event.repeatCount > 0 ? event.repeatCount : 1;
  return std::vector<Key>(count, *key);
}

}  // namespace vortling
