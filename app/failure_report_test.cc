#include "app/failure_report.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

const Failure kFailure(FailureKind::deviceIoError, Operation::reading, "b.txt");
const std::string kReport =
    "\n"
    "Device I/O error while reading \"b.txt\"\n"
    "\n"
    "Hit any key to return to system";

class FailureReportTest : public testing::Test {
 protected:
  FailureReportTest() { console.recordsInput = true; }
  RecordingConsole console;
};

TEST_F(FailureReportTest, KeysTypedAheadAreDiscardedAfterThePauseThenANewKeyIsAwaited) {
  // Keys pressed as the failure happened, Enter among them, would dismiss
  // the report unread if they were taken as its answer.
  console.keys = {Key{"x"}, Key{"\r"}};
  console.laterKeys = {Key{"y"}, Key{"z"}};
  EXPECT_EQ(reportFailure(console, kFailure), kExitFailure);
  // The prompt waits from before its pause until its key has come.
  EXPECT_EQ(console.transcript, kReport +
                                    "<prompt waiting><pause 300 ms><key x><key \r><no key><no "
                                    "key><wait><key y><prompt answered>\n");
}

TEST_F(FailureReportTest, EndOfInputEndsTheReportWhereverItIsMet) {
  struct Case {
    std::deque<Key> keys;
    std::deque<Key> laterKeys;
    std::string input;  // the transcript after the report's text
  } cases[] = {
      {{}, {}, "<prompt waiting><pause 300 ms><end of input><prompt answered>\n"},
      {{Key{"x"}}, {}, "<prompt waiting><pause 300 ms><key x><end of input><prompt answered>\n"},
      {{},
       {Key::endOfInputKey()},
       "<prompt waiting><pause 300 ms><no key><no key><wait><end of input><prompt answered>\n"},
  };
  for (const Case& c : cases) {
    console = RecordingConsole();
    console.recordsInput = true;
    console.keys = c.keys;
    console.laterKeys = c.laterKeys;
    EXPECT_EQ(reportFailure(console, kFailure), kExitFailure) << c.input;
    EXPECT_EQ(console.transcript, kReport + c.input);
  }
}

}  // namespace
}  // namespace vortling
