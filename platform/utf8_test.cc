/*
 * Checks the UTF-8 decoder in two ways: against a table of characters at the limits of each length
 * and of malformed sequences, and by decoding what appendUtf8 wrote. The second way has to accept
 * surrogates, because the encoder writes them like other values.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

TEST(Utf8Test, DecodesEachFormAndRefusesEveryMalformedOne) {
  struct Case {
    const char* label;
    // A view made from a plain literal ends at the first NUL, so the NUL case states its length.
    std::string_view text;
    Surrogates surrogates;
    // For a refused sequence this is the lead byte's value with length 1, so the table also fixes
    // how far a caller moves on.
    Utf8Char expected;
  } cases[] = {
      {"ASCII", "A", Surrogates::invalid, {U'A', 1, true}},
      {"NUL", std::string_view("\0", 1), Surrogates::invalid, {0, 1, true}},
      {"two bytes, smallest", "\xc2\x80", Surrogates::invalid, {0x80, 2, true}},
      {"two bytes, e acute", "\xc3\xa9", Surrogates::invalid, {0xe9, 2, true}},
      {"three bytes, smallest", "\xe0\xa0\x80", Surrogates::invalid, {0x800, 3, true}},
      {"three bytes, largest", "\xef\xbf\xbf", Surrogates::invalid, {0xffff, 3, true}},
      {"four bytes, smallest", "\xf0\x90\x80\x80", Surrogates::invalid, {0x10000, 4, true}},
      {"four bytes, largest", "\xf4\x8f\xbf\xbf", Surrogates::invalid, {0x10ffff, 4, true}},
      {"only the first character", "\xc3\xa9x", Surrogates::invalid, {0xe9, 2, true}},
      {"overlong two bytes", "\xc0\xaf", Surrogates::invalid, {0xc0, 1, false}},
      {"overlong two bytes (C1)", "\xc1\xbf", Surrogates::invalid, {0xc1, 1, false}},
      {"overlong three bytes", "\xe0\x9f\xbf", Surrogates::invalid, {0xe0, 1, false}},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", Surrogates::invalid, {0xf0, 1, false}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", Surrogates::invalid, {0xf4, 1, false}},
      {"lead byte F5", "\xf5\x80\x80\x80", Surrogates::invalid, {0xf5, 1, false}},
      {"lone continuation byte", "\x80", Surrogates::invalid, {0x80, 1, false}},
      {"cut off", "\xe2\x82", Surrogates::invalid, {0xe2, 1, false}},
      {"continuation missing", "\xe2\x28\xa1", Surrogates::invalid, {0xe2, 1, false}},
      {"surrogate in text", "\xed\xa0\x80", Surrogates::invalid, {0xed, 1, false}},
      {"surrogate in a Windows name", "\xed\xa0\x80", Surrogates::accepted, {0xd800, 3, true}},
      {"last surrogate in a Windows name", "\xed\xbf\xbf", Surrogates::accepted, {0xdfff, 3, true}},
  };
  for (const Case& c : cases) {
    Utf8Char decoded = decodeUtf8(c.text, c.surrogates);
    EXPECT_EQ(decoded.codePoint, c.expected.codePoint) << c.label;
    EXPECT_EQ(decoded.length, c.expected.length) << c.label;
    EXPECT_EQ(decoded.valid, c.expected.valid) << c.label;
  }
}

TEST(Utf8Test, EveryCodePointEncodesToWhatDecodesBackToIt) {
  // Each value below 11000 hex is tried, which covers the one- to three-byte forms and the start
  // of the four-byte ones. Above that, steps of 63 keep the loop short, and since 63 is one less
  // than 64, the last six bits still change at each step.
  for (char32_t c = 0; c <= 0x10ffff; c += (c < 0x11000 ? 1 : 0x3f)) {
    std::string text;
    appendUtf8(text, c);
    // Written out, so that the expectation doesn't rest on isSurrogate, which the decoder itself
    // uses.
    bool surrogate = c >= 0xd800 && c <= 0xdfff;
    Utf8Char decoded = decodeUtf8(text, Surrogates::accepted);
    ASSERT_TRUE(decoded.valid) << std::hex << static_cast<unsigned long>(c);
    ASSERT_EQ(decoded.codePoint, c);
    ASSERT_EQ(decoded.length, text.size());
    // The lead byte alone must announce the length that was written.
    ASSERT_EQ(utf8SequenceLength(static_cast<unsigned char>(text[0])), text.size());
    // By default the decoder refuses surrogates, so of all the values tried only D800 to DFFF may
    // come back invalid.
    ASSERT_EQ(decodeUtf8(text).valid, !surrogate) << std::hex << static_cast<unsigned long>(c);
  }
}

}  // namespace
}  // namespace vortling
