/*
 * Checks the text of the log line and the functions that recognise it whole, cut short or left
 * behind by a crash. The lines expected to be valid come from the listing parser by way of
 * loggedFor(), which ties the checks to the fields the parser really gives back.
 */
#include "rom/log_check.h"

#include <gtest/gtest.h>

#include "listing/listing_format.h"
#include "listing/parse_listing_line.h"

namespace vortling {
namespace {

// The log line the program writes for a file listed as `name`, without CR LF.
std::string loggedFor(const std::string& name) {
  // A name that yields no entry gives an empty line, which the caller's ASSERT on the line's
  // ending then stops at.
  std::vector<ListingEntry> entries = parseListingLine(fieldOf(name));
  EXPECT_EQ(entries.size(), 1u) << name;
  return entries.empty() ? "" : logLine(entries[0].field);
}

TEST(LogCheckTest, TheLogLineKeepsTheFieldsBytesWhereTheScreenShowsPlaceholders) {
  // The second field holds an escape sequence and a byte outside ASCII; logLine() checks nothing
  // and must pass both on unchanged.
  for (const std::string field : {"GAME.N64    ", "\x1b[2J\x9b.n64"}) {
    EXPECT_EQ(logLine(field), field + "\t: ROM Flipped Back\r\n");
  }
}

TEST(LogCheckTest, EveryLineTheProgramWritesIsALogLineAndEveryCutOfItALineStart) {
  // The names of twelve and thirteen letters stand on either side of the length up to which a
  // field is padded.
  for (const std::string& name : std::vector<std::string>{
           "a", "GAME.N64", "ABCDEFGHIJKL", "ABCDEFGHIJKLM", "Super Mario 64 (USA).n64",
           "name with  two spaces", "Pok\xc3\xa9mon Stadium (E).n64", "..hack.n64", ".hidden",
           std::string(255, 'x')}) {
    std::string line = loggedFor(name);
    ASSERT_TRUE(line.ends_with("\t: ROM Flipped Back\r\n")) << line;
    EXPECT_TRUE(isLogLine(line.substr(0, line.size() - 2))) << line;
    // The longest cut still has the CR and lacks only the LF.
    for (std::size_t length = 1; length < line.size(); ++length) {
      EXPECT_TRUE(isLogLineStart(line.substr(0, length))) << line.substr(0, length);
    }
    EXPECT_FALSE(isLogLineStart(line)) << "a whole line is no cut one";
  }
}

TEST(LogCheckTest, NothingElseIsALogLine) {
  const char* lines[] = {
      "",
      "my notes",
      "GAME.N64\t: ROM Flipped Back",       // not padded
      "GAME.N64     \t: ROM Flipped Back",  // padded too far
      "Super Mario 64 (USA).n64 \t: ROM Flipped Back",
      " GAME.N64   \t: ROM Flipped Back",  // space first
      "            \t: ROM Flipped Back",  // no name
      "GAME.N64    \t: ROM flipped back",
      "GAME.N64    \t: ROM Flipped Back!",
      "GAME.N64    \t: ROM Flipped Back\r",
      "GAME.N64    \t: Skipped (good N64 ROM)",
      "GAME.N64    \t\t: ROM Flipped Back",
      "../x.n64    \t: ROM Flipped Back",
      "..          \t: ROM Flipped Back",
      "a/b         \t: ROM Flipped Back",
      "tab\there    \t: ROM Flipped Back",
  };
  for (const char* line : lines) EXPECT_FALSE(isLogLine(line)) << line;
  // GAME.N64 followed at once by a TAB fails on its field: it has eight characters where padding
  // would make twelve.
  for (const char* piece : {"", " GAME", "a/b", "GAME.N64    \t: ROM X", "GAME.N64\t: ROM",
                            "GAME.N64    \t: ROM Flipped Back\r\n"}) {
    EXPECT_FALSE(isLogLineStart(piece)) << piece;
  }
}

TEST(LogCheckTest, ACrashedAppendLeavesTheLinesBytesOrNulBytesAndNoMore) {
  const std::string line = logLine("GAME.N64    ");
  struct Case {
    std::string tail;
    // The line is 33 bytes long, so 33 NUL bytes pass and 34 fail. The last case is one byte
    // short, but has an LF at index 31 where the line has its CR.
    bool left;
  } cases[] = {
      {"", true},
      {line, true},
      {line.substr(0, 7), true},
      {std::string(line.size(), '\0'), true},
      {std::string(8, '\0') + line.substr(8), true},
      {line.substr(0, 4) + std::string(4, '\0') + line.substr(8, 4), true},
      {line + "x", false},
      {std::string(line.size() + 1, '\0'), false},
      {logLine("OTHER.N64   "), false},
      {"GAME.N64    \t: ROM Flipped Back\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isCrashedAppend(c.tail, line), c.left) << c.tail;
}

}  // namespace
}  // namespace vortling
