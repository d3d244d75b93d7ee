/*
 * Calls the function that ClosingKeyOnInterrupt registers directly, with no interrupt raised, to
 * check what it writes and which key it takes; the call must come while the object lives, since
 * its destructor clears both the hook and the console pointer.
 */
#include "app/closing_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/termination.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

TEST(ClosingKeyOnInterruptTest, TheWaitEndsTheRowThenTheClosingPromptHasItsKey) {
  RecordingConsole console;
  console.recordsInput = true;
  console.keys = {Key{"x"}};  // typed during the conversion: not the answer
  console.laterKeys = {Key{"y"}, Key{"z"}};
  {
    ClosingKeyOnInterrupt closing(console);
    void (*wait)() = waitBeforeHeldBackInterrupt();
    ASSERT_NE(wait, nullptr);
    console.write("game.n64        : Flipping ROM Back... 100.0% - Stopping after this ROM...");
    wait();
  }
  EXPECT_EQ(console.transcript,
            "game.n64        : Flipping ROM Back... 100.0% - Stopping after this ROM...\n"
            "Hit any key to close this window<prompt waiting><pause 300 ms><key x><no key><no key>"
            "<wait><key y><prompt answered>\n");
  EXPECT_EQ(console.laterKeys.size(), 1u) << "one new key taken";
  EXPECT_EQ(waitBeforeHeldBackInterrupt(), nullptr) << "no wait once the run is over";
}

TEST(ClosingKeyOnInterruptTest, AWindowThatIsGoneEndsTheWaitAtOnce) {
  RecordingConsole console;
  // The first line end is the one closeAfterInterrupt writes before the prompt, so the failure
  // there skips the prompt and is swallowed by its catch-all.
  console.failingLineEnd = 1;
  ClosingKeyOnInterrupt closing(console);
  waitBeforeHeldBackInterrupt()();  // does not throw
  EXPECT_THAT(console.transcript, testing::Not(testing::HasSubstr("Hit any key")));
}

}  // namespace
}  // namespace vortling
