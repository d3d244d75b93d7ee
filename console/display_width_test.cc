#include "console/display_width.h"

#include <gtest/gtest.h>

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
