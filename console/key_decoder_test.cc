/*
 * Checks decodeKey on byte strings as a terminal or a stream would deliver them, looking at the
 * status, the key and the number of bytes consumed. The parameterized cases hold keys that are
 * complete as they stand, and run with more input still possible; the tests after them cover what
 * depends on the source, on empty input or on whether the input has ended.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

// The form of a key without a character; scan(0), two NUL characters, is what an unknown sequence
// gives.
std::string scan(unsigned char code) { return std::string{'\0', static_cast<char>(code)}; }

// The length can be smaller than the size of bytes: what lies beyond it belongs to the next key.
struct Case {
  std::string bytes;
  std::string key;
  std::size_t length;
};

class DecodeKeyTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeKeyTest, ConsumesTheWholeKey) {
  const Case& c = GetParam();
  // Apart from LF, keys read the same from a terminal and from a stream.
  for (KeySource source : {KeySource::terminal, KeySource::stream}) {
    // Passing false for complete shows that these keys are recognized without knowing that the
    // input has ended.
    DecodedKey decoded = decodeKey(c.bytes, false, source);
    // ASSERT rather than EXPECT, because the key and length mean nothing under another status.
    ASSERT_EQ(decoded.status, DecodedKey::Status::key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.key.chars, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.bytes);
  }
}

// Trailing bytes check where a key stops. In "\x1b[200~x" the sequence ends at the tilde, so 6
// bytes go and x stays. In "\xc3x" the first byte announces two, but x cannot continue it, so \xc3
// goes alone. In "\x1b\x1b[A" the first ESC takes 1 byte and leaves the second to begin the Up
// sequence.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeyTest,
    testing::Values(Case{"\r", "\r", 1}, Case{"\r\n", "\r", 1}, Case{"q", "q", 1},
                    Case{"qx", "q", 1}, Case{std::string(1, '\x03'), "\x03", 1},
                    Case{"\x13", "\x13", 1}, Case{"\x11", "\x11", 1},
                    Case{"\xc3\xa9!", "\xc3\xa9", 2}, Case{"\xe2\x82\xac", "\xe2\x82\xac", 3},
                    Case{"\xff", "\xff", 1}, Case{"\xc3x", "\xc3", 1},
                    // Cursor and editing keys, xterm and VT forms.
                    Case{"\x1b[A", scan(0x48), 3}, Case{"\x1b[B", scan(0x50), 3},
                    Case{"\x1b[C", scan(0x4d), 3}, Case{"\x1b[D", scan(0x4b), 3},
                    Case{"\x1bOA", scan(0x48), 3}, Case{"\x1b[H", scan(0x47), 3},
                    Case{"\x1b[F", scan(0x4f), 3}, Case{"\x1b[1~", scan(0x47), 4},
                    Case{"\x1b[2~", scan(0x52), 4}, Case{"\x1b[3~", scan(0x53), 4},
                    Case{"\x1b[4~", scan(0x4f), 4}, Case{"\x1b[5~", scan(0x49), 4},
                    Case{"\x1b[6~", scan(0x51), 4},
                    // Function keys.
                    Case{"\x1bOP", scan(0x3b), 3}, Case{"\x1bOS", scan(0x3e), 3},
                    Case{"\x1b[15~", scan(0x3f), 5}, Case{"\x1b[17~", scan(0x40), 5},
                    Case{"\x1b[21~", scan(0x44), 5}, Case{"\x1b[23~", scan(0x85), 5},
                    Case{"\x1b[24~", scan(0x86), 5}, Case{"\x1b[[A", scan(0x3b), 4},
                    Case{"\x1b[[E", scan(0x3f), 4},
                    // With modifiers, and keys the PC keyboard lacks.
                    Case{"\x1b[1;5A", scan(0x48), 6}, Case{"\x1b[24;2~", scan(0x86), 7},
                    Case{"\x1b[1;2P", scan(0x3b), 6}, Case{"\x1b[200~x", scan(0), 6},
                    Case{"\x1b[Zq", scan(0), 3},
                    // Alt and a character: one key.
                    Case{"\x1bx", "\x1b", 2}, Case{"\x1b\x1b[A", "\x1b", 1}));

TEST(DecodeKeyTest, LfIsEnterOnlyFromAStream) {
  // On a terminal Enter sends CR; LF is Ctrl+J, a key like any other.
  DecodedKey fromTerminal = decodeKey("\nx", false, KeySource::terminal);
  EXPECT_EQ(fromTerminal.key.chars, "\n");
  EXPECT_FALSE(fromTerminal.key.isEnter());
  // The x after the LF must stay for the next call.
  EXPECT_EQ(fromTerminal.length, 1u);
  DecodedKey fromStream = decodeKey("\nx", false, KeySource::stream);
  EXPECT_TRUE(fromStream.key.isEnter());
  EXPECT_EQ(fromStream.length, 1u);
}

TEST(DecodeKeyTest, NothingFromNoBytes) {
  EXPECT_EQ(decodeKey("", false, KeySource::terminal).status, DecodedKey::Status::none);
  EXPECT_EQ(decodeKey("", true, KeySource::terminal).status, DecodedKey::Status::none);
}

TEST(DecodeKeyTest, BeginningsOfLongerKeysWaitForTheRest) {
  // Each string stops one or more bytes short of a key; "\xe2\x82", for one, lacks the last byte
  // of a three-byte character.
  for (std::string bytes : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x82"}) {
    EXPECT_EQ(decodeKey(bytes, false, KeySource::terminal).status, DecodedKey::Status::incomplete)
        << testing::PrintToString(bytes);
  }
}

TEST(DecodeKeyTest, AtTheEndOfInputCutOffKeysAreTakenWhole) {
  // The same lone ESC is incomplete in the test above; only the complete flag differs.
  DecodedKey escape = decodeKey("\x1b", true, KeySource::terminal);
  EXPECT_EQ(escape.key.chars, "\x1b");
  EXPECT_EQ(escape.length, 1u);
  // No final byte ever came, so all 5 bytes go as one unknown key instead of leaving 1;5 to be
  // read as typed characters.
  DecodedKey cut = decodeKey("\x1b[1;5", true, KeySource::terminal);
  EXPECT_EQ(cut.key.chars, scan(0));
  EXPECT_EQ(cut.length, 5u);
}

}  // namespace
}  // namespace vortling
