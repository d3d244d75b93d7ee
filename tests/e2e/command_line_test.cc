// The built program's command line: --help and --version answer and touch
// nothing; any other argument is refused before the start screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/program_run.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

const std::string kUsage = "usage: vortling [--help | --version]\n";

TEST(ArgumentsTest, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  const std::string manual =
      windowsProgram() ? "README.txt, which comes with vortling.exe" : "man vortling";
  struct Case {
    const char* argument;
    std::vector<std::string> shown;  // parts of what the screen shows
  } cases[] = {
      {"--help", {kUsage, "40 12 37 80", "vortling.log", "Exit status", manual}},
      {"--version", {"vortling " VORTLING_VERSION "\n"}},
  };
  for (const Case& c : cases) {
    Folder folder;
    // Standard error is discarded: what the screen shows went to standard
    // output.
    PtyRun run(
        Launch(folder.path()).withArguments({c.argument}).throughShell("\"$@\" 2>/dev/null"));
    EXPECT_EQ(run.waitExit(), 0) << c.argument;
    std::string screen = run.screenText();
    EXPECT_THAT(screen, StartsWith(c.shown.front())) << c.argument;
    for (const std::string& part : c.shown) EXPECT_THAT(screen, HasSubstr(part)) << c.argument;
    EXPECT_THAT(screen, Not(HasSubstr("VORTLING - v1.0"))) << "no start screen";
    EXPECT_TRUE(folder.names().empty()) << c.argument;
    EXPECT_EQ(run.settings(), run.initialSettings()) << c.argument;
  }
}

TEST(ArgumentsTest, AnyOtherArgumentIsRefusedBeforeTheStartScreenEvenWithEnterWaiting) {
  // Enter waits in the input: had the arguments been ignored, the run would
  // have converted the whole folder.
  for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
           {"A.N64"}, {"B.N64", "A.N64"}, {"-h"}, {"--"}, {""}, {"--help", "A.N64"}}) {
    Folder folder;
    const std::string image = swappedImage(2048);
    folder.write("A.N64", image);
    folder.write("B.N64", image);
    TranscriptRun run = runTranscript(Launch(folder.path()).withArguments(arguments), "\n");
    const std::string label = testing::PrintToString(arguments);
    EXPECT_EQ(run.status, 2) << label;
    std::string first = arguments.front() == "--help" ? arguments.back() : arguments.front();
    EXPECT_THAT(run.output,
                StartsWith(transcript("vortling: unexpected argument '" + first + "'\n" + kUsage)))
        << label;
    EXPECT_THAT(run.output, Not(HasSubstr("VORTLING"))) << label;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"A.N64", "B.N64"})) << label;
    EXPECT_EQ(folder.read("A.N64"), image) << label;
  }
}

TEST(ArgumentsTest, ARefusalGoesToStandardErrorAndLeavesTheTerminalAsItWas) {
  Folder folder;
  folder.write("A.N64", swappedImage(1024));
  // Standard output is discarded: what the screen shows went to standard
  // error.
  PtyRun run(Launch(folder.path()).withArguments({"A.N64"}).throughShell("\"$@\" >/dev/null"));
  EXPECT_EQ(run.waitExit(), 2);
  EXPECT_THAT(run.screenText(), StartsWith("vortling: unexpected argument 'A.N64'\n" + kUsage));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"A.N64"});
  EXPECT_EQ(run.settings(), run.initialSettings());
}

}  // namespace
}  // namespace vortling
