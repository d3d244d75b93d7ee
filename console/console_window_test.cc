/*
 * Runs closesWithProgram over a table of console situations and compares each answer with the
 * expected one. The values in a row follow the order of the struct's fields: input, output,
 * process count, window, window visible, Wine.
 */
#include "console/console_window.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

TEST(ConsoleWindowTest, ClosesWithTheProgramOnlyWhenItIsTheProgramsOwnAndSeen) {
  // Two rows differ in the Wine flag alone: one process with a hidden window closes with the
  // program on Windows, but not under Wine.
  struct Case {
    const char* how;
    ConsoleWindowFacts facts;
    bool closes;
  } cases[] = {
      // On Windows.
      {"double-clicked in Explorer", {true, true, 1, true, true, false}, true},
      {"double-clicked, Windows Terminal's window", {true, true, 1, true, false, false}, true},
      {"from Command Prompt", {true, true, 2, true, true, false}, false},
      {"from a script run by Command Prompt", {true, true, 3, true, true, false}, false},
      {"output redirected", {true, false, 1, true, true, false}, false},
      {"input redirected", {false, true, 1, true, true, false}, false},
      {"no console at all", {false, false, 0, false, false, false}, false},
      {"a console without a window", {true, true, 1, false, false, false}, false},
      // Under Wine 8.0, as it reports them.
      {"Wine, a console window of its own", {true, true, 1, true, true, true}, true},
      {"Wine, from a Unix terminal", {true, true, 1, true, false, true}, false},
      {"Wine, from cmd in a Unix terminal", {true, true, 3, true, false, true}, false},
      {"Wine, started without a window", {true, true, 1, false, false, true}, false},
      {"Wine, redirected", {false, false, 0, false, false, true}, false},
  };
  // EXPECT lets the loop go on after a mismatch, so the label is needed to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(closesWithProgram(c.facts), c.closes) << c.how;
}

}  // namespace
}  // namespace vortling
