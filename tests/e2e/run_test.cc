// The built program in a real pseudo-terminal: the start screen, quitting,
// a whole run over a folder, and a transcript with output to a file.

#include <gtest/gtest.h>

#include "tests/e2e/program_run.h"
#include "tests/e2e/start_screen.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

const std::string kGoodHead("\x37\x80\x40\x12", 4);

TEST(StartScreenTest, ShowsTheBannerAndPromptThenQuitsOnALetter) {
  Folder folder;
  folder.write("game.z64", kGoodHead + std::string(1020, 'x'));
  PtyRun run(Launch{folder.path()});
  ASSERT_TRUE(run.waitFor("any other key to quit...")) << run.screenText();
  run.settle();
  EXPECT_EQ(run.screenText(), kStartScreen);
  EXPECT_EQ(run.screen().cursorRow(), 5);
  EXPECT_EQ(run.screen().cursorColumn(), 0);
  run.send("q");
  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_EQ(run.screenText(), kStartScreen + "\nQuitting...\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"game.z64"}) << "nothing created";
  EXPECT_EQ(run.settings(), run.initialSettings()) << "terminal restored";
}

TEST(StartScreenTest, EveryOtherKeyQuitsAndIsConsumedWhole) {
  // After the program quits, a shell reads the rest of the line: nothing of
  // the key may be left for it. (Wine leaves the terminal's interrupt key
  // on, so Ctrl+C reaches the shell too, which must outlive it.)
  const std::string shell =
      "trap : INT; \"$@\"; echo \"status=$?\"; IFS= read -r rest; echo \"rest=[$rest]\"";
  // Ctrl+J (LF), Ctrl+S and Ctrl+Q among them: on a terminal only CR is
  // Enter, and flow control does not swallow keys.
  for (std::string key : {"\x1bOP", "\x1b[A", "\x1b[24~", "\x1b[3~", "\x03", "\x1b", "\xc3\xa9",
                          "\n", "\x13", "\x11"}) {
    Folder folder;
    PtyRun run(Launch(folder.path()).throughShell(shell));
    ASSERT_TRUE(run.waitFor("any other key to quit...")) << run.screenText();
    run.send(key);
    ASSERT_TRUE(run.waitFor("status=")) << testing::PrintToString(key) << run.screenText();
    // Wine's console process ends a moment after the program and takes what
    // is typed meanwhile; a Windows console belongs to the shell.
    ASSERT_TRUE(run.waitTerminalLeftToShell()) << testing::PrintToString(key);
    run.sendAtOnce("\n");
    EXPECT_EQ(run.waitExit(), 0);
    std::string screen = run.screenText();
    EXPECT_NE(screen.find("Quitting...\n\nstatus=0\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("rest=[]"), std::string::npos) << testing::PrintToString(key) << screen;
    EXPECT_TRUE(folder.names().empty()) << testing::PrintToString(key);
  }
}

TEST(StartScreenTest, UnderWineEnterTypedBeforeTheProgramStartedArrivesAsLfAndQuits) {
  if (!windowsProgram()) {
    GTEST_SKIP() << "on a POSIX terminal such an Enter starts the run, as the whole-run test shows";
  }
  // The terminal's line mode has made the Enter an LF, which Wine hands on
  // as Ctrl+Enter: a key that quits, as Ctrl+J does.
  Folder folder;
  PtyRun run(Launch(folder.path()).typedAhead("\r"));
  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_EQ(run.screenText(), kStartScreen + "\nQuitting...\n");
  EXPECT_TRUE(folder.names().empty());
}

TEST(StartScreenTest, CtrlCAtThePromptIsAKeyThatQuits) {
  Folder folder;
  PtyRun run(Launch{folder.path()});
  ASSERT_TRUE(run.waitFor("any other key to quit...")) << run.screenText();
  run.send("\x03");
  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_EQ(run.screenText(), kStartScreen + "\nQuitting...\n");
  EXPECT_TRUE(folder.names().empty());
  EXPECT_EQ(run.settings(), run.initialSettings());
}

// A folder with one file of every kind the run reports, and a subdirectory.
void fillMixedFolder(const Folder& folder) {
  folder.write("Super Mario 64 (USA).n64", swappedImage(26 * 1024));
  folder.write("good.z64", kGoodHead + std::string(2044, 'g'));
  folder.write("empty", "");
  folder.write("one", "\x40");
  folder.write("two", "\x40\x12");
  folder.write("three", "\x40\x12\x37");
  folder.write("notes.txt", "not an image\n");
  folder.makeDirectory("saves");
  folder.write("saves/inner.n64", swappedImage(1024));
}

const std::string kMixedReports =
    "Super Mario 64 (USA).n64        : Flipping ROM Back... 100.0%\n"
    "empty           : Skipped (doesn't appear to be a N64 ROM)\n"
    "good.z64        : Skipped (good N64 ROM)\n"
    "notes.txt       : Skipped (doesn't appear to be a N64 ROM)\n"
    "one             : Skipped (doesn't appear to be a N64 ROM)\n"
    "three           : Skipped (doesn't appear to be a N64 ROM)\n"
    "two             : Skipped (doesn't appear to be a N64 ROM)\n";

TEST(WholeRunTest, ExaminesEveryFileAndAppendsToTheLogOnTheNextRun) {
  Folder folder;
  fillMixedFolder(folder);
  const std::string swapped = folder.read("Super Mario 64 (USA).n64");
  {
    // Enter typed before the program has even started starts the run.
    // Under Wine the terminal's line mode turns such an Enter into LF, which
    // Wine hands on as Ctrl+Enter, the same key as Ctrl+J (a Windows console
    // keeps Enter as typed): there Enter is typed once the program is ready.
    PtyRun run(windowsProgram() ? Launch(folder.path()) : Launch(folder.path()).typedAhead("\r"));
    if (windowsProgram()) run.send("\r");
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_EQ(run.screenText(), kStartScreen +
                                    "\n"
                                    "Starting...\n"
                                    "\n"
                                    "Searching for N64 ROMs...\n" +
                                    kMixedReports +
                                    "\n"
                                    "Completed...\n");
    EXPECT_NE(run.output().find("   0.0%"), std::string::npos) << "a progress row was shown";
    EXPECT_EQ(run.settings(), run.initialSettings());
  }
  EXPECT_EQ(folder.read("Super Mario 64 (USA).n64"), goodOrder(swapped));
  EXPECT_EQ(folder.read("saves/inner.n64"), swappedImage(1024)) << "subdirectories are not entered";
  EXPECT_EQ(folder.read("three"), "\x40\x12\x37");
  EXPECT_EQ(folder.read("vortling.log"), "Super Mario 64 (USA).n64\t: ROM Flipped Back\r\n");
  EXPECT_FALSE(folder.exists("out.dat"));

  folder.write("Zelda.v64", swappedImage(1024, 7));
  PtyRun again(Launch{folder.path()});
  ASSERT_TRUE(again.waitFor("any other key to quit..."));
  again.send("\r");
  EXPECT_EQ(again.waitExit(), 0);
  std::string screen = again.screenText();
  EXPECT_NE(screen.find("Super Mario 64 (USA).n64        : Skipped (good N64 ROM)\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Zelda.v64       : Flipping ROM Back... 100.0%\n"), std::string::npos)
      << screen;
  EXPECT_EQ(folder.read("vortling.log"),
            "Super Mario 64 (USA).n64\t: ROM Flipped Back\r\n"
            "Zelda.v64   \t: ROM Flipped Back\r\n");
}

TEST(WholeRunTest, TranscriptToAFileHasTheSameTextsAndNoControlSequences) {
  Folder folder;
  fillMixedFolder(folder);
  TranscriptRun run = runTranscript(Launch{folder.path()}, "\n");
  EXPECT_EQ(run.status, 0);
  const std::string flipping = "Super Mario 64 (USA).n64        : Flipping ROM Back...";
  EXPECT_EQ(run.output, transcript(kStartScreen +
                                   "\n"
                                   "Starting...\n"
                                   "\n"
                                   "Searching for N64 ROMs...\n" +
                                   flipping + "\n" + flipping + "   0.0%\n" + flipping +
                                   "  96.1%\n" + kMixedReports +
                                   "\n"
                                   "Completed...\n"
                                   "\n"));
}

TEST(WholeRunTest, EndOfInputAtThePromptQuits) {
  Folder folder;
  TranscriptRun run = runTranscript(Launch{folder.path()}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, transcript(kStartScreen + "\nQuitting...\n\n"));
  EXPECT_TRUE(folder.names().empty());
}

TEST(WholeRunTest, LongReportRowsWrapAndAreRewrittenWhole) {
  Folder folder;
  const std::string name = "Super Mario 64 (USA) [!] long.n64";  // 33 columns
  folder.write(name, swappedImage(51 * 1024));
  PtyRun run(Launch(folder.path()).withColumns(40));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  EXPECT_EQ(run.waitExit(), 0);
  std::string screen = run.screenText();
  // The TAB fills the first row to its end; the message wraps to the next.
  EXPECT_NE(screen.find("Searching for N64 ROMs...\n" + name +
                        "\n: Flipping ROM Back... 100.0%\n\nCompleted..."),
            std::string::npos)
      << screen;
}

}  // namespace
}  // namespace vortling
