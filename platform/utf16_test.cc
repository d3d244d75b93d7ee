/*
 * Checks toUtf16 and toUtf8 against one table in both directions, lone surrogates included, then
 * the replacement of invalid bytes, which can't be undone.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

TEST(Utf16Test, NamesConvertBothWaysUnchanged) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Super Mario 64 (USA).n64", u"Super Mario 64 (USA).n64"},
      {"Pok\xc3\xa9mon", u"Pok\u00e9mon"},
      {"\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa", u"\u30de\u30ea\u30aa"},
      {"\xf0\x9f\x8d\x84.z64", u"\U0001f344.z64"},  // outside the BMP: a surrogate pair
      {"lone \xed\xa0\x80 high", std::u16string(u"lone ") + char16_t(0xd800) + u" high"},
      {"lone \xed\xb0\x80", std::u16string(u"lone ") + char16_t(0xdc00)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16Test, InvalidUtf8BytesBecomeTheReplacementCharacter) {
  // The literal is split because "b" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(toUtf16("a\xff"
                    "b"),
            u"a\ufffdb");
  EXPECT_EQ(toUtf16("\xc3"), u"\ufffd") << "cut off";
  // C0 begins no character and 80 is then a stray continuation byte, so each is replaced on its
  // own.
  EXPECT_EQ(toUtf16("\xc0\x80"), u"\ufffd\ufffd") << "overlong";
}

}  // namespace
}  // namespace vortling
