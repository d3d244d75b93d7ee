/*
 * Feeds hand-built keyboard events to a ConsoleKeyMapper and compares the whole vector it returns,
 * so a surplus key fails a test as much as a wrong one. The table covers single presses; the later
 * tests cover what depends on more than that: releases, modifiers, surrogate halves and repeats.
 */
#include "console/console_key_mapper.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

// Built from a list of characters, since a literal beginning with NUL would convert to an empty
// string.
std::string scan(unsigned char code) { return std::string{'\0', static_cast<char>(code)}; }

ConsoleKeyEvent press(std::uint16_t virtualKey, std::uint16_t scanCode, char16_t character) {
  return ConsoleKeyEvent{true, 1, virtualKey, scanCode, character};
}

TEST(ConsoleKeyMapperTest, KeysAreReportedAsDosReportedThem) {
  struct Case {
    const char* label;
    ConsoleKeyEvent event;
    std::string key;
  } cases[] = {
      {"Enter", press(0x0d, 0x1c, 13), "\r"},
      // DOS, too, gave Ctrl+Enter and Ctrl+J as LF: a key that is not Enter.
      {"Ctrl+Enter", press(0x0d, 0x1c, 10), "\n"},
      {"Ctrl+J", press(0x4a, 0x24, 10), "\n"},
      {"Ctrl+S, Ctrl+Q", press(0x53, 0x1f, 0x13), "\x13"},
      {"letter", press(0x51, 0x10, u'q'), "q"},
      {"Ctrl+C with processed input off", press(0x43, 0x2e, 3), "\x03"},
      {"accented letter", press(0xde, 0x28, u'\u00e9'), "\xc3\xa9"},
      {"Esc without a character, as Wine gives it", press(0x1b, 0x01, 0), "\x1b"},
      {"Esc with its character, as Windows gives it", press(0x1b, 0x01, 0x1b), "\x1b"},
      {"F1", press(0x70, 0x3b, 0), scan(0x3b)},
      {"F10", press(0x79, 0x44, 0), scan(0x44)},
      {"F11", press(0x7a, 0x57, 0), scan(0x85)},
      {"F12", press(0x7b, 0x58, 0), scan(0x86)},
      {"Up", press(0x26, 0x48, 0), scan(0x48)},
      {"Delete", press(0x2e, 0x53, 0), scan(0x53)},
  };
  for (const Case& c : cases) {
    // A new mapper for each case, so that no surrogate half carries over from the one before.
    ConsoleKeyMapper mapper;
    EXPECT_EQ(mapper.map(c.event), std::vector<Key>{Key{c.key}}) << c.label;
  }
}

TEST(ConsoleKeyMapperTest, ReleasesAndModifiersAloneGiveNoKey) {
  ConsoleKeyMapper mapper;
  ConsoleKeyEvent release = press(0x51, 0x10, u'q');
  release.keyDown = false;
  EXPECT_TRUE(mapper.map(release).empty());
  // All come as presses with character 0 and the same scan code, so only the virtual-key code can
  // make the mapper drop them.
  for (std::uint16_t modifier : {0x10, 0x11, 0x12, 0x14, 0x5b, 0x90, 0x91, 0xa0, 0xa5}) {
    EXPECT_TRUE(mapper.map(press(modifier, 0x2a, 0)).empty()) << modifier;
  }
}

TEST(ConsoleKeyMapperTest, CharacterTypedWithAltAndDigitsComesWithAltsRelease) {
  ConsoleKeyMapper mapper;
  // Not a key press, yet the character it carries sets it apart from a plain release of Alt, which
  // gives nothing.
  ConsoleKeyEvent altUp{false, 1, 0x12, 0x38, u'\u00e9'};
  EXPECT_EQ(mapper.map(altUp), std::vector<Key>{Key{"\xc3\xa9"}});
}

TEST(ConsoleKeyMapperTest, CharacterOutsideTheBmpArrivesInTwoEventsAndIsOneKey) {
  ConsoleKeyMapper mapper;
  // Both calls must go to the same mapper, which holds 0xd83c until 0xdf44 arrives.
  EXPECT_TRUE(mapper.map(press(0, 0, 0xd83c)).empty());
  EXPECT_EQ(mapper.map(press(0, 0, 0xdf44)), std::vector<Key>{Key{"\xf0\x9f\x8d\x84"}});
}

TEST(ConsoleKeyMapperTest, RepeatedKeyGivesOneKeyPerRepeat) {
  ConsoleKeyMapper mapper;
  ConsoleKeyEvent held = press(0x41, 0x1e, u'a');
  held.repeatCount = 3;
  EXPECT_EQ(mapper.map(held), std::vector<Key>(3, Key{"a"}));
}

}  // namespace
}  // namespace vortling
