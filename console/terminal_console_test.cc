#include "console/terminal_console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fake_terminal.h"
#include "tests/support/vterm_screen.h"

namespace vortling {
namespace {

using testing::HasSubstr;
using testing::Not;

// The console as the code it serves writes to it, with any bytes: the
// rendering of TABs, cursor-up codes and wide characters is what is tested
// here, not where the text comes from.
class RawConsole : public TerminalConsole {
 public:
  using TerminalConsole::TerminalConsole;
  using TerminalConsole::writeText;
};

void printLine(RawConsole& console, std::string_view text) {
  console.writeText(text);
  console.endLine();
}

class TerminalConsoleTest : public testing::Test {
 protected:
  // What a terminal of `columns` shows after the console's output.
  std::unique_ptr<VtermScreen> render(int columns = 80, int rows = 10) {
    auto screen = std::make_unique<VtermScreen>(rows, columns);
    screen->feed(terminal.output);
    return screen;
  }

  FakeTerminal terminal;
  RawConsole console{terminal};
};

TEST_F(TerminalConsoleTest, TabMovesToTheNextStopPastAMultipleOfEight) {
  struct Case {
    std::string before;
    std::string shown;  // the row after writing `before`, a TAB and "X"
  } cases[] = {
      {"", "        X"},
      {"1234567", "1234567 X"},
      {"12345678", "12345678        X"},
      {"ABCDEFGH.N64", "ABCDEFGH.N64    X"},
      {"Pok\xc3\xa9mon Stadium (E).n64", "Pok\xc3\xa9mon Stadium (E).n64 X"},
      {"\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa", "\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa  X"},
      {"Super Mario 64 (USA).n64", "Super Mario 64 (USA).n64        X"},
  };
  for (const Case& c : cases) {
    terminal.output.clear();
    console.clearScreen();
    printLine(console, c.before + "\tX");
    EXPECT_EQ(render()->row(0), c.shown) << c.before;
    EXPECT_THAT(terminal.output, Not(HasSubstr("\t"))) << "TABs are written as spaces";
  }
}

TEST_F(TerminalConsoleTest, TabStopsCountTheColumnsAWrappedWideCharacterLeftEmpty) {
  struct Case {
    int width;
    std::string before;
    std::string secondRow;  // after writing `before`, a TAB and ": X"
  } cases[] = {
      // Seven columns and 16 wide characters fill 39: the 17th goes to the
      // next row, leaving the last column empty.
      {40,
       "abcdefg\xe3\x82\xbc\xe3\x83\xab\xe3\x83\x80\xe3\x81\xae\xe4\xbc\x9d\xe8\xaa\xac"
       "\xe6\x99\x82\xe3\x81\xae\xe3\x82\xaa\xe3\x82\xab\xe3\x83\xaa\xe3\x83\x8a"
       "\xe3\x82\xbc\xe3\x83\xab\xe3\x83\x80\xe3\x81\xae\xe4\xbc\x9d\xe8\xaa\xac.n64",
       "\xe4\xbc\x9d\xe8\xaa\xac.n64        : X"},
      // Stops count from the line's start, so that a terminal that re-wraps
      // the line when resized keeps them: at a width that is no multiple of
      // eight they are not the row's.
      {30, std::string(30, 'a') + "123456", "123456    : X"},
      // A row filled to its end: the TAB starts the next row.
      {40, std::string(40, 'b'), "        : X"},
  };
  for (const Case& c : cases) {
    terminal.output.clear();
    terminal.columns = c.width;
    console.clearScreen();
    printLine(console, c.before + "\t: X");
    EXPECT_EQ(render(c.width)->row(1), c.secondRow) << c.width << " columns: " << c.before;
  }
}

TEST_F(TerminalConsoleTest, CursorUpAfterLineEndRewritesThatLine) {
  printLine(console, "GAME.N64    \t: Flipping ROM Back...");
  console.writeText(std::string(1, kCursorUp) + "GAME.N64    \t: Flipping ROM Back...   0.0%");
  console.endLine();
  printLine(console, "NEXT.N64    \t: Skipped (good N64 ROM)");
  auto screen = render();
  EXPECT_EQ(screen->text(),
            "GAME.N64        : Flipping ROM Back...   0.0%\n"
            "NEXT.N64        : Skipped (good N64 ROM)\n");
}

TEST_F(TerminalConsoleTest, RewriteOfAWrappedLineReplacesAllOfItsRows) {
  // 20 columns: the report line and its rewrite take three rows each; the
  // last rewrite is shorter and must leave nothing of them behind.
  terminal.columns = 20;
  std::string field = "Super Mario 64 (USA).n64";
  printLine(console, field + "\t: Flipping ROM Back...");
  console.writeText(std::string(1, kCursorUp) + field + "\t: Flip 42.1%");
  console.endLine();
  console.writeText(std::string(1, kCursorUp) + "short");
  console.endLine();
  printLine(console, "after");
  auto screen = render(20);
  EXPECT_EQ(screen->text(), "short\nafter\n");
}

TEST_F(TerminalConsoleTest, LineExactlyAsWideAsTheTerminalTakesOneRow) {
  terminal.columns = 20;
  printLine(console, "top");
  printLine(console, std::string(20, 'x'));
  console.writeText(std::string(1, kCursorUp) + "y");
  console.endLine();
  auto screen = render(20);
  EXPECT_EQ(screen->text(), "top\ny\n");
}

TEST_F(TerminalConsoleTest, WideCharacterThatDoesNotFitWrapsWhole) {
  terminal.columns = 10;
  // Nine columns, then a two-column character that goes to the next row.
  printLine(console, "123456789\xe3\x83\x9e");
  console.writeText(std::string(1, kCursorUp) + "z");
  console.endLine();
  auto screen = render(10);
  EXPECT_EQ(screen->text(), "z\n");
}

TEST_F(TerminalConsoleTest, RewriteTakesTheRowsOfTheWidthAtThatMoment) {
  // A 45-column line takes one row at 80 columns, two at 40 and three at
  // 20; a terminal resized in between has re-wrapped it to its new width.
  const std::string line = std::string(45, 'x');
  struct Case {
    int widthWritten;
    int widthNow;
    int rows;
  } cases[] = {{80, 40, 2}, {40, 80, 1}, {80, 20, 3}, {20, 45, 1}, {20, 44, 2}};
  for (bool saves : {true, false}) {
    terminal.saves = saves;
    for (const Case& c : cases) {
      terminal.columns = c.widthWritten;
      printLine(console, line);
      terminal.rewinds.clear();
      terminal.columns = c.widthNow;
      printLine(console, std::string(1, kCursorUp) + "y");
      EXPECT_EQ(terminal.rewinds, std::vector<int>{c.rows})
          << c.widthWritten << " -> " << c.widthNow << (saves ? "" : ", no saved place");
    }
  }
}

TEST_F(TerminalConsoleTest, RewritesOnATerminalResizedMeanwhileLeaveNoStaleRow) {
  // A report row rewritten again and again, the terminal narrowed and
  // widened between the rewrites: terminals that re-wrap their lines when
  // resized, and terminals that cut them (libvterm itself), alike.
  const std::string field = "Super Mario 64 (USA) [!] long.n64";  // 33 columns
  const std::string up(1, kCursorUp);
  for (VtermScreen::Resize kind : {VtermScreen::Resize::rewrap, VtermScreen::Resize::cut}) {
    FakeTerminal terminal;
    RawConsole console(terminal);
    VtermScreen screen(12, 80);
    printLine(console, "before");
    printLine(console, field + "\t: Flipping ROM Back...");
    printLine(console, up + field + "\t: Flipping ROM Back...   0.0%");
    screen.feed(terminal.output);
    std::string row;
    for (int width : {40, 30, 80, 20, 79, 33, 60}) {
      screen.resize(12, width, kind);
      terminal.columns = width;
      terminal.output.clear();
      row = field + "\t: Flipping ROM Back... " + std::to_string(width) + ".0%";
      printLine(console, up + row);
      screen.feed(terminal.output);

      // The same two lines written afresh at that width.
      FakeTerminal freshTerminal;
      freshTerminal.columns = width;
      RawConsole fresh(freshTerminal);
      printLine(fresh, "before");
      printLine(fresh, row);
      VtermScreen expected(12, width);
      expected.feed(freshTerminal.output);
      EXPECT_EQ(screen.text(), expected.text()) << width;
    }
    // And the next line below it.
    terminal.output.clear();
    printLine(console, "after");
    screen.feed(terminal.output);
    FakeTerminal freshTerminal;
    freshTerminal.columns = 60;
    RawConsole fresh(freshTerminal);
    for (const std::string& line : {std::string("before"), row, std::string("after")}) {
      printLine(fresh, line);
    }
    VtermScreen expected(12, 60);
    expected.feed(freshTerminal.output);
    EXPECT_EQ(screen.text(), expected.text());
    EXPECT_EQ(screen.cursorRow(), expected.cursorRow());
  }
}

TEST_F(TerminalConsoleTest, DumbOutputHasNoControlSequences) {
  terminal.isSmart = false;
  console.clearScreen();
  printLine(console, "GAME.N64    \t: Flipping ROM Back...");
  console.writeText(std::string(1, kCursorUp) + "GAME.N64    \t: Flipping ROM Back... 100.0%");
  console.endLine();
  console.flush();
  EXPECT_EQ(terminal.output,
            "GAME.N64        : Flipping ROM Back...\n"
            "GAME.N64        : Flipping ROM Back... 100.0%\n");
}

TEST_F(TerminalConsoleTest, DumbTerminalHoldsRewritesUntilTheNextOtherLine) {
  terminal.isSmart = false;
  printLine(console, "report");
  EXPECT_EQ(terminal.output, "report\n");
  printLine(console, std::string(1, kCursorUp) + "row 1");
  printLine(console, std::string(1, kCursorUp) + "row 2");
  EXPECT_EQ(terminal.output, "report\n");
  console.flush();
  EXPECT_EQ(terminal.output, "report\nrow 1\nrow 2\n");
  printLine(console, std::string(1, kCursorUp) + "row 3");
  printLine(console, "next report");
  EXPECT_EQ(terminal.output, "report\nrow 1\nrow 2\nrow 3\nnext report\n");
}

TEST_F(TerminalConsoleTest, OutputThatIsNotATerminalIsHeldBackUntilAFlushOrAWait) {
  terminal.isSmart = false;
  terminal.watched = false;
  printLine(console, "report 1");
  printLine(console, std::string(1, kCursorUp) + "row");
  printLine(console, "report 2");
  EXPECT_EQ(terminal.output, "");
  console.flush();
  EXPECT_EQ(terminal.output, "report 1\nrow\nreport 2\n");
  printLine(console, "prompt");
  console.pollKey();
  EXPECT_EQ(terminal.output, "report 1\nrow\nreport 2\nprompt\n");

  // Never more than a piece of 16 KiB held back.
  terminal.output.clear();
  const std::string line(39, 'x');
  for (int i = 0; i < 1000; ++i) printLine(console, line);
  EXPECT_GE(terminal.output.size(), 1000 * 40 - 16384);
  console.flush();
  EXPECT_EQ(terminal.output.size(), 1000 * 40u);
}

TEST_F(TerminalConsoleTest, SmartOutputWritesEveryLineAtItsEnd) {
  printLine(console, "report");
  printLine(console, std::string(1, kCursorUp) + "row 1");
  EXPECT_THAT(terminal.output, HasSubstr("row 1"));
}

TEST_F(TerminalConsoleTest, RewritesFasterThanTheTerminalNeedsWaitAndGiveWayToTheNext) {
  using namespace std::chrono_literals;
  terminal.time = std::chrono::steady_clock::time_point(1h);
  terminal.tick = 0ms;
  const std::string up(1, kCursorUp);
  printLine(console, "report");
  printLine(console, up + "row 1");
  EXPECT_THAT(terminal.output, HasSubstr("row 1")) << "the first rewrite at once";
  terminal.time += kRewriteInterval - 1ms;
  printLine(console, up + "row 2");
  printLine(console, up + "row 3");
  EXPECT_THAT(terminal.output, Not(HasSubstr("row 3"))) << "too soon after row 1";
  terminal.time += 1ms;
  printLine(console, up + "row 4");
  EXPECT_THAT(terminal.output, HasSubstr("row 4")) << "once the interval has passed";
  printLine(console, up + "row 5");
  printLine(console, "next");
  EXPECT_THAT(terminal.output, Not(HasSubstr("row 2")));
  EXPECT_THAT(terminal.output, Not(HasSubstr("row 3")));
  EXPECT_EQ(render()->text(), "row 5\nnext\n") << "the one held is written before the next line";
  // Once in place, each rewrite starts from the row's start.
  EXPECT_EQ(terminal.rewinds, (std::vector<int>{1, 0, 0}));
}

TEST_F(TerminalConsoleTest, ARewriteHeldBackIsWrittenBeforeAnythingElse) {
  using namespace std::chrono_literals;
  terminal.tick = 0ms;
  terminal.time = std::chrono::steady_clock::time_point(1h);
  const std::string up(1, kCursorUp);
  struct Case {
    std::string name;
    std::function<void()> then;
  } cases[] = {
      {"flush", [&] { console.flush(); }},
      {"pollKey", [&] { console.pollKey(); }},
      {"waitForInput", [&] { console.waitForInput(); }},
      {"pause", [&] { console.pause(1ms); }},
      {"empty line", [&] { console.endLine(); }},
  };
  for (const Case& c : cases) {
    terminal.output.clear();
    printLine(console, "report");
    printLine(console, up + "first");
    printLine(console, up + "last");
    EXPECT_THAT(terminal.output, Not(HasSubstr("last"))) << c.name;
    c.then();
    EXPECT_THAT(render()->text(), HasSubstr("last\n")) << c.name;
    EXPECT_THAT(render()->text(), Not(HasSubstr("first"))) << c.name;
    terminal.time += 1h;
  }
}

TEST_F(TerminalConsoleTest, HeldRewritesOfAWrappedRowReplaceItWholeAtTheWidthOfTheirWriting) {
  // A terminal that re-wraps its lines, resized while rewrites are held
  // back: the one written replaces the rows the row takes by then.
  using namespace std::chrono_literals;
  terminal.time = std::chrono::steady_clock::time_point(1h);
  terminal.tick = 0ms;
  const std::string up(1, kCursorUp);
  const std::string row = std::string(45, 'r');
  VtermScreen screen(10, 80);
  printLine(console, "before");
  printLine(console, row + " 1");
  printLine(console, up + row + " 2");
  printLine(console, up + row + " 3");
  screen.feed(terminal.output);
  terminal.output.clear();
  screen.resize(10, 40);
  terminal.columns = 40;
  printLine(console, "after");
  screen.feed(terminal.output);
  EXPECT_EQ(screen.text(), "before\n" + std::string(40, 'r') + "\nrrrrr 3\nafter\n");
}

TEST_F(TerminalConsoleTest, WindowsConsoleRowFilledToItsEndCountsTheRowAfterIt) {
  // The Windows console moves to the next row as soon as a row is full, so
  // a line exactly as wide as the screen takes two rows there; a rewrite
  // must go back over both, at the width of that moment.
  terminal.defers = false;
  terminal.saves = false;
  struct Case {
    std::string line;
    int widthNow;  // written at 20 columns
    int rows;
  } cases[] = {{std::string(19, 'x'), 20, 1},      {std::string(20, 'x'), 20, 2},
               {std::string(21, 'x'), 20, 2},      {std::string(40, 'x'), 20, 3},
               {"123456789012345678\t: y", 20, 2}, {std::string(20, 'x'), 40, 1},
               {std::string(40, 'x'), 40, 2},      {std::string(21, 'x'), 10, 3}};
  for (const Case& c : cases) {
    terminal.columns = 20;
    terminal.rewinds.clear();
    printLine(console, c.line);
    terminal.columns = c.widthNow;
    console.writeText(std::string(1, kCursorUp) + "z");
    console.endLine();
    EXPECT_EQ(terminal.rewinds, std::vector<int>{c.rows}) << c.line << " at " << c.widthNow;
  }
}

TEST_F(TerminalConsoleTest, CursorUpInTheMiddleOfALineMovesOneRow) {
  printLine(console, "first");
  console.writeText("second");
  console.writeText(std::string(1, kCursorUp) + "!");
  console.endLine();
  EXPECT_TRUE(terminal.rewinds.empty());
  EXPECT_EQ(render()->text(), "first !\nsecond\n");
}

TEST_F(TerminalConsoleTest, PollKeyReturnsAtOnceWhenNoKeyWaits) {
  EXPECT_EQ(console.pollKey(), std::nullopt);
  EXPECT_EQ(terminal.waits, 0) << "polling never waits";
}

TEST_F(TerminalConsoleTest, EndOfInputIsAKeyThatIsNotEnter) {
  terminal.keys = {Key{"\r"}};
  terminal.endsAfterInput = true;
  EXPECT_TRUE(console.pollKey()->isEnter());
  std::optional<Key> key = console.pollKey();
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->endOfInput);
  EXPECT_FALSE(key->isEnter());
}

TEST_F(TerminalConsoleTest, OutputIsWrittenBeforeWaitingForAKey) {
  console.writeText("prompt");
  console.pollKey();
  EXPECT_EQ(terminal.output, "prompt");
  console.writeText(" again");
  console.waitForInput();
  EXPECT_EQ(terminal.output, "prompt again");
  EXPECT_EQ(terminal.waits, 1);
}

}  // namespace
}  // namespace vortling
