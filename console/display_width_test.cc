#include "console/display_width.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vortling {
namespace {

int widthOf(std::string_view text) {
  int columns = 0;
  while (!text.empty()) {
    Utf8Char c = decodeUtf8(text);
    columns += c.valid ? displayWidth(c.codePoint) : 1;
    text.remove_prefix(c.length);
  }
  return columns;
}

TEST(DisplayWidthTest, CountsColumnsNotBytes) {
  EXPECT_EQ(widthOf("Super Mario 64 (USA).n64"), 24);
  EXPECT_EQ(widthOf("Pok\xc3\xa9mon Stadium (E).n64"), 23);            // precomposed é
  EXPECT_EQ(widthOf("Poke\xcc\x81mon Stadium (E).n64"), 23);           // e and a combining accent
  EXPECT_EQ(widthOf("\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa.z64"), 10);  // three katakana
  EXPECT_EQ(widthOf("\xef\xbc\xa1"), 2);                               // fullwidth A
  EXPECT_EQ(widthOf("\xf0\x9f\x8d\x84"), 2);                           // an emoji
}

TEST(DisplayWidthTest, CodePointsAroundTheEndOfTheShortCutHaveTheirWidths) {
  struct Case {
    char32_t codePoint;
    int width;
  } cases[] = {
      {U' ', 1},
      {U'~', 1},
      {0x7f, 1},
      {0xe9, 1},
      {0x2ff, 1},
      {0x300, 0},
      {0x36f, 0},
      {0x370, 1},
      {0x1100, 2},
      {0x200b, 0},
      {0x3042, 2},
      {0xff21, 2},
      {0x1f344, 2},
      {0xe0100, 0},
      {0x10ffff, 1},
      // Beyond what a hand-made table tends to hold: Tamil and Tibetan
      // marks, Hangul final jamo, Tangut, a CJK extension, a recent emoji.
      {0x0bcd, 0},
      {0x0f71, 0},
      {0x11a8, 0},
      {0x17000, 2},
      {0x2a700, 2},
      {0x1faf8, 2},
      {0x0e01, 1},
      {0x1f1e6, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayWidth(c.codePoint), c.width) << "U+" << std::hex << std::uint32_t{c.codePoint};
  }
}

TEST(DisplayWidthTest, InvalidBytesTakeOneColumnEach) {
  EXPECT_EQ(widthOf("\xff\xfe"), 2);
  EXPECT_EQ(widthOf("\xe3\x83"), 2);      // cut off
  EXPECT_EQ(widthOf("\xc0\xaf"), 2);      // overlong
  EXPECT_EQ(widthOf("\xed\xa0\x80"), 3);  // a surrogate
  Utf8Char c = decodeUtf8("\xe2\x82\xac");
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.codePoint, 0x20acu);
  EXPECT_EQ(c.length, 3u);
}

}  // namespace
}  // namespace vortling
