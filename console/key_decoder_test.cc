/*
 * Checks decodeKey on literal byte strings, with no terminal involved. A table of cases runs
 * through one parameterized test, which tries each case as terminal and as stream input and
 * compares the key and the number of bytes consumed. The separate tests below it cover what the
 * table leaves out: LF, whose meaning depends on the source, empty input, and sequences cut short,
 * whose result depends on whether more bytes may follow.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

// The expected form of a key without a character: two chars, a zero and then the scan code. The
// braces build the string from a list of chars, so the leading zero is kept as content; a C string
// literal would end there.
std::string scan(unsigned char code) { return std::string{'\0', static_cast<char>(code)}; }

struct Case {
  // Also becomes part of the GoogleTest test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* label;  // the key, as the test's name says it
  std::string bytes;
  std::string key;
  // Less than bytes.size() where a case has bytes after the key: "\xc3\xa9!" is three bytes, of
  // which the key takes two.
  std::size_t length;
};

// Failures name the case and show its bytes escaped.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.label << " " << testing::PrintToString(c.bytes);
}

class DecodeKeyTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeKeyTest, ConsumesTheWholeKey) {
  const Case& c = GetParam();
  // Apart from LF, keys read the same from a terminal and from a stream.
  for (KeySource source : {KeySource::terminal, KeySource::stream}) {
    DecodedKey decoded = decodeKey(c.bytes, false, source);
    // Fatal, since key and length say nothing unless a key was decoded.
    ASSERT_EQ(decoded.status, DecodedKey::Status::key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.key.chars, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.bytes);
  }
}

// Trailing bytes show where a key stops: CR_LF takes 1 byte and leaves the LF, paste_start takes 6
// and leaves the x. AltX takes both its bytes but gives only ESC, while in Esc_before_Up the
// second ESC begins a key of its own, so just 1 byte goes.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeyTest,
    testing::Values(
        Case{"CR", "\r", "\r", 1}, Case{"CR_LF", "\r\n", "\r", 1}, Case{"q", "q", "q", 1},
        Case{"q_before_x", "qx", "q", 1}, Case{"CtrlC", std::string(1, '\x03'), "\x03", 1},
        Case{"CtrlS", "\x13", "\x13", 1}, Case{"CtrlQ", "\x11", "\x11", 1},
        Case{"two_byte_character", "\xc3\xa9!", "\xc3\xa9", 2},
        Case{"three_byte_character", "\xe2\x82\xac", "\xe2\x82\xac", 3},
        Case{"byte_of_no_character", "\xff", "\xff", 1},
        Case{"character_cut_short", "\xc3x", "\xc3", 1},
        // Cursor and editing keys, xterm and VT forms.
        Case{"Up", "\x1b[A", scan(0x48), 3}, Case{"Down", "\x1b[B", scan(0x50), 3},
        Case{"Right", "\x1b[C", scan(0x4d), 3}, Case{"Left", "\x1b[D", scan(0x4b), 3},
        Case{"Up_application_mode", "\x1bOA", scan(0x48), 3}, Case{"Home", "\x1b[H", scan(0x47), 3},
        Case{"End", "\x1b[F", scan(0x4f), 3}, Case{"Home_VT", "\x1b[1~", scan(0x47), 4},
        Case{"Insert", "\x1b[2~", scan(0x52), 4}, Case{"Delete", "\x1b[3~", scan(0x53), 4},
        Case{"End_VT", "\x1b[4~", scan(0x4f), 4}, Case{"PageUp", "\x1b[5~", scan(0x49), 4},
        Case{"PageDown", "\x1b[6~", scan(0x51), 4},
        // Function keys.
        Case{"F1", "\x1bOP", scan(0x3b), 3}, Case{"F4", "\x1bOS", scan(0x3e), 3},
        Case{"F5", "\x1b[15~", scan(0x3f), 5}, Case{"F6", "\x1b[17~", scan(0x40), 5},
        Case{"F10", "\x1b[21~", scan(0x44), 5}, Case{"F11", "\x1b[23~", scan(0x85), 5},
        Case{"F12", "\x1b[24~", scan(0x86), 5}, Case{"F1_Linux_console", "\x1b[[A", scan(0x3b), 4},
        Case{"F5_Linux_console", "\x1b[[E", scan(0x3f), 4},
        // With modifiers, and keys the PC keyboard lacks.
        Case{"CtrlUp", "\x1b[1;5A", scan(0x48), 6}, Case{"ShiftF12", "\x1b[24;2~", scan(0x86), 7},
        Case{"ShiftF1", "\x1b[1;2P", scan(0x3b), 6}, Case{"paste_start", "\x1b[200~x", scan(0), 6},
        Case{"ShiftTab", "\x1b[Zq", scan(0), 3},
        // Alt and a character: one key.
        Case{"AltX", "\x1bx", "\x1b", 2}, Case{"Esc_before_Up", "\x1b\x1b[A", "\x1b", 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(DecodeKeyTest, LfIsEnterOnlyFromAStream) {
  // On a terminal Enter sends CR; LF is Ctrl+J, a key like any other.
  DecodedKey fromTerminal = decodeKey("\nx", false, KeySource::terminal);
  EXPECT_EQ(fromTerminal.key.chars, "\n");
  EXPECT_FALSE(fromTerminal.key.isEnter());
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
  // The last entry is the first two bytes of a three-byte UTF-8 character, so waiting is not
  // limited to escape sequences.
  for (std::string bytes : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x82"}) {
    EXPECT_EQ(decodeKey(bytes, false, KeySource::terminal).status, DecodedKey::Status::incomplete)
        << testing::PrintToString(bytes);
  }
}

TEST(DecodeKeyTest, AtTheEndOfInputCutOffKeysAreTakenWhole) {
  DecodedKey escape = decodeKey("\x1b", true, KeySource::terminal);
  EXPECT_EQ(escape.key.chars, "\x1b");
  EXPECT_EQ(escape.length, 1u);
  DecodedKey cut = decodeKey("\x1b[1;5", true, KeySource::terminal);
  // All five bytes go as one unknown key, two zero chars, so the tail "[1;5" is not read as typed
  // characters.
  EXPECT_EQ(cut.key.chars, scan(0));
  EXPECT_EQ(cut.length, 5u);
}

}  // namespace
}  // namespace vortling
