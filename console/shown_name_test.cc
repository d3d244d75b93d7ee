#include "console/shown_name.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "console/console.h"
#include "platform/utf8.h"

namespace vortling {
namespace {

// The console writes the program's own texts and shown names, and nothing
// that could hold a name unshown. (A run-time string_view or char pointer
// is refused too, where it would become a ProgramText: only a constant
// can.)
template <typename T>
concept Writable = requires(Console& console, const T& text) {
  console.write(text);
};
static_assert(Writable<ShownName> && Writable<ProgramText> && Writable<ScreenText>);
static_assert(!Writable<std::string>);
static_assert(!std::is_convertible_v<std::string, ShownName>);
static_assert(!std::is_constructible_v<ScreenText, std::string>);

TEST(ShownNameTest, EveryByteOrCharacterThatIsNotPrintableTextBecomesOnePlaceholder) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Super Mario 64 (USA).n64", "Super Mario 64 (USA).n64"},
      {"[BIOS] 64DD IPL (Japan).n64", "[BIOS] 64DD IPL (Japan).n64"},
      {"Pok\xc3\xa9mon \xe3\x83\x9e\xf0\x9f\x8e\xae",
       "Pok\xc3\xa9mon \xe3\x83\x9e\xf0\x9f\x8e\xae"},
      {"", ""},
      // C0 controls, the console's own TAB and cursor-up among them, and DEL.
      {"\x1b[2J\x1b[31mred", "?[2J?[31mred"},
      {"tab\there cr\rlf\n", "tab?here cr?lf?"},
      {"up\x1e bell\x07 del\x7f start\x01", "up? bell? del? start?"},
      // C1 controls: U+0080 to U+009F are one character of two bytes each.
      {"csi \xc2\x9b"
       "31m",
       "csi ?31m"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "??\xc2\xa0"},
      // Bytes of invalid UTF-8, each on its own: a bare C1 byte, Latin-1,
      // an overlong form, a surrogate, a cut-off sequence.
      {"bare \x9b"
       "31m",
       "bare ?31m"},
      {"Pok\xe9mon", "Pok?mon"},
      {"\xc0\xaf", "??"},
      {"\xed\xa0\x80", "???"},
      {"cut \xe3\x83", "cut ??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownName(c.name).text(), c.shown) << testing::PrintToString(c.name);
  }
}

TEST(ShownNameTest, EachControlCodePointAloneBecomesOnePlaceholderAndItsNeighboursStay) {
  // Every C0 control, DEL and every C1 control, each on its own between
  // letters, and the printable characters next to those ranges.
  struct Range {
    char32_t first;
    char32_t last;
    bool control;
  } ranges[] = {
      {0x00, 0x1f, true}, {0x20, 0x20, false}, {0x7e, 0x7e, false},
      {0x7f, 0x9f, true}, {0xa0, 0xa0, false},
  };
  for (const Range& range : ranges) {
    for (char32_t c = range.first; c <= range.last; ++c) {
      std::string character;
      appendUtf8(character, c);
      const std::string name = "a" + character + "b";
      EXPECT_EQ(ShownName(name).text(), range.control ? "a?b" : name)
          << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

}  // namespace
}  // namespace vortling
