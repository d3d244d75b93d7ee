// Failures the machine can produce for real, signals at every stage, a
// closing output pipe, and a run interrupted then run again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "listing/listing_format.h"
#include "rom/log_check.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/start_screen.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

TEST(RealFailureTest, EachRealFailureGivesTheReportAndAFailingStatus) {
  struct Case {
    const char* label;
    void (*prepare)(const Folder&);
    std::string afterSearching;  // the transcript from "Starting..." on
  } cases[] = {
      {"folder may not be written: no log",
       [](const Folder& f) {
         f.write("game.n64", swappedImage(1024));
         ::chmod(f.path().c_str(), 0555);
       },
       "Starting...\n\n\nPermission denied while opening \"vortling.log\"\n\n"},
      {"folder may not be written: no listing",
       [](const Folder& f) {
         f.write("game.n64", swappedImage(1024));
         f.write("vortling.log", "", 0666);
         // The log of the user the program runs as: another user's is refused.
         if (::geteuid() == 0) (void)!::chown(f.pathOf("vortling.log").c_str(), 65534, 65534);
         ::chmod(f.path().c_str(), 0555);
       },
       "Starting...\n\nSearching for N64 ROMs...\n\n"
       "Permission denied while creating \"out.dat\"\n\n"},
      {"image may not be read",
       [](const Folder& f) {
         f.write("a.n64", swappedImage(1024), 0666);
         f.write("secret.n64", swappedImage(1024), 0);
         f.write("z.n64", swappedImage(1024), 0666);
       },
       "Starting...\n\nSearching for N64 ROMs...\n"
       "a.n64           : Flipping ROM Back...\n"
       "a.n64           : Flipping ROM Back...   0.0%\n"
       "a.n64           : Flipping ROM Back... 100.0%\n"
       "\nPermission denied while opening \"secret.n64\"\n\n"},
  };
  for (const Case& c : cases) {
    Folder folder;
    c.prepare(folder);
    // Standard input ends after Enter: the report's key wait ends at once.
    TranscriptRun run = runTranscript(Launch(folder.path()).asNobody(), "\n");
    ::chmod(folder.path().c_str(), 0777);
    // Only root could read the unreadable image back.
    if (folder.exists("secret.n64")) ::chmod(folder.pathOf("secret.n64").c_str(), 0666);
    EXPECT_EQ(run.status, 1) << c.label;
    EXPECT_EQ(run.output, transcript(kStartScreen + "\n" + c.afterSearching +
                                     "Hit any key to return to system\n"))
        << c.label;
    for (std::string name : {"game.n64", "secret.n64", "z.n64"}) {
      if (folder.exists(name)) {
        EXPECT_TRUE(folder.read(name) == swappedImage(1024)) << c.label << ": " << name;
      }
    }
    if (folder.exists("a.n64")) {
      EXPECT_TRUE(folder.read("a.n64") == goodOrder(swappedImage(1024))) << c.label;
      EXPECT_EQ(folder.read("vortling.log"), "a.n64       \t: ROM Flipped Back\r\n")
          << "log lines written before the failure stay";
    }
  }
}

// The signals the program ends on, each test run once for each of them.
class SignalTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (windowsProgram() && GetParam() != SIGINT) {
      GTEST_SKIP() << "Wine ends its process at once on SIGTERM and SIGHUP: a Windows program "
                      "never sees them";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_P(SignalTest, AtThePromptEndsAtOnceWithTheTerminalRestored) {
  if (windowsProgram()) {
    GTEST_SKIP() << "Wine turns SIGINT into Ctrl+C, which is a key at the prompt "
                    "(StartScreenTest.CtrlCAtThePromptIsAKeyThatQuits)";
  }
  const int signal = GetParam();
  Folder folder;
  PtyRun run(Launch(folder.path()));
  ASSERT_TRUE(run.waitFor("any other key"));
  ::kill(run.pid(), signal);
  EXPECT_EQ(run.waitExit(), 128 + signal);
  EXPECT_EQ(run.settings(), run.initialSettings());
  EXPECT_TRUE(folder.names().empty());
}

// A folder whose scan prints far more than a terminal buffers: while the
// test does not read, the program is held in the middle of its scan.
void fillWithTextFiles(const Folder& folder, int count) {
  for (int i = 0; i < count; ++i) {
    folder.write("note" + std::to_string(10000 + i) + std::string(200, '_') + ".txt", "text");
  }
}

TEST_P(SignalTest, DuringTheScanEndsAtOnceWithTheTerminalRestored) {
  const int signal = GetParam();
  {
    Folder folder;
    fillWithTextFiles(folder, 2000);
    PtyRun run(Launch(folder.path()));
    ASSERT_TRUE(run.waitFor("any other key"));
    run.send("\r");
    ASSERT_TRUE(run.waitForOutput("note10001")) << run.screenText();
    if (signal == SIGINT) {
      run.send("\x03");  // from the keyboard: Ctrl+C interrupts once the run has started
    } else {
      ::kill(run.pid(), signal);
    }
    EXPECT_EQ(run.waitExit(), 128 + signal) << signal;
    EXPECT_EQ(run.output().find("Completed..."), std::string::npos) << signal;
    EXPECT_EQ(run.settings(), run.initialSettings()) << signal;
    EXPECT_EQ(folder.read("vortling.log"), "");
    EXPECT_EQ(folder.read("note10000" + std::string(200, '_') + ".txt"), "text");
  }
}

// Writes a swapped image of `size` bytes under each of `names`, each with
// its own content, as checkWholeOrUntouched expects them.
void writeImages(const Folder& folder, const std::vector<std::string>& names, std::size_t size) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    folder.write(names[i], swappedImage(size, static_cast<unsigned>(i + 1)));
  }
}

// Checks that each image is converted and logged, or untouched, and
// returns how many were converted.
int checkWholeOrUntouched(const Folder& folder, const std::vector<std::string>& names,
                          std::size_t size) {
  std::string expectedLog;
  int converted = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string original = swappedImage(size, static_cast<unsigned>(i + 1));
    std::string now = folder.read(names[i]);
    if (now == goodOrder(original)) {
      ++converted;
      expectedLog += logLine(fieldOf(names[i]));
    } else {
      EXPECT_TRUE(now == original) << names[i] << " is partly converted";
    }
  }
  EXPECT_EQ(folder.read("vortling.log"), expectedLog);
  return converted;
}

TEST_P(SignalTest, DuringAConversionFinishesThatImageAndARerunFinishesTheJob) {
  const std::vector<std::string> names = {"a.n64", "b.n64", "c.n64"};
  // Many chunks each: the run is held after b's first, with the rest of b
  // still to be written, and the program takes the signal as soon as it
  // goes on. Under Wine the signal becomes the Ctrl+C event on a thread
  // Wine starts then, while the conversion goes on: an image that large is
  // still being converted by the time the event is handled.
  const std::size_t size = windowsProgram() ? 96 << 20 : 4 << 20;
  const int signal = GetParam();
  {
    Folder folder;
    writeImages(folder, names, size);
    {
      PtyRun run(Launch(folder.path()).stoppingAfterWriting("b.n64", 1));
      ASSERT_TRUE(run.waitFor("any other key"));
      run.send("\r");
      ASSERT_TRUE(run.waitStopped()) << run.screenText();
      // Sent while the run is held in b's conversion, the signal is taken as
      // soon as it goes on, however fast the conversion is.
      ::kill(run.pid(), signal);
      run.resume();
      EXPECT_EQ(run.waitExit(100s), 128 + signal) << signal;
      EXPECT_NE(run.screenText().find(
                    "b.n64           : Flipping ROM Back... 100.0% - Stopping after this ROM..."),
                std::string::npos)
          << run.screenText();
      EXPECT_EQ(run.screenText().find("c.n64"), std::string::npos) << run.screenText();
      EXPECT_EQ(run.settings(), run.initialSettings()) << signal;
    }
    EXPECT_EQ(checkWholeOrUntouched(folder, names, size), 2)
        << "the image under way is finished, and the run stops after it";
    EXPECT_TRUE(folder.exists("out.dat")) << "an interrupted run leaves its listing";
    EXPECT_FALSE(folder.exists("vortling.rec")) << "the run ends with the image it finished";

    TranscriptRun again = runTranscript(Launch(folder.path()), "\n");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(checkWholeOrUntouched(folder, names, size), 3);
    EXPECT_FALSE(folder.exists("out.dat"));
  }
}

TEST(SignalTest, CtrlCDuringAConversionIsAcknowledgedAtOnceAndThatImageFinished) {
  Folder folder;
  const std::vector<std::string> names = {"a.n64", "b.n64"};
  // The key is typed while the run is held after the image's first chunk:
  // it arrives while the image is being converted, however fast that is,
  // and the program takes the signal as soon as it goes on. Under Wine the
  // signal becomes the Ctrl+C event on a thread Wine starts then, while the
  // conversion goes on: an image that large is still being converted by
  // the time the event is handled.
  const std::size_t size = windowsProgram() ? 96 << 20 : 4 << 20;
  writeImages(folder, names, size);
  PtyRun run(Launch(folder.path()).stoppingAfterWriting("a.n64", 1));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  ASSERT_TRUE(run.waitStopped()) << run.screenText();
  run.sendAtOnce("\x03");
  // The terminal turns the key into SIGINT; under Wine its console
  // process, which runs on, reads the key and has the server send the
  // signal that becomes the program's Ctrl+C event. It waits to be taken
  // until the program goes on.
  ASSERT_TRUE(run.waitPending(SIGINT)) << run.screenText();
  run.resume();
  EXPECT_EQ(run.waitExit(100s), 128 + SIGINT);
  // The key is acknowledged on the report row while the image is still
  // being converted, and the row keeps saying so to the end.
  const std::string notice = "% - Stopping after this ROM...";
  std::size_t first = run.output().find(notice);
  ASSERT_NE(first, std::string::npos) << "the key was never acknowledged";
  EXPECT_NE(run.output().compare(first - 5, 5, "100.0"), 0)
      << "acknowledged only once the image was done";
  std::string screen = run.screenText();
  EXPECT_NE(
      screen.find("Searching for N64 ROMs...\n"
                  "a.n64           : Flipping ROM Back... 100.0% - Stopping after this ROM...\n"),
      std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("b.n64"), std::string::npos) << screen;
  EXPECT_EQ(checkWholeOrUntouched(folder, names, size), 1);
  EXPECT_EQ(run.settings(), run.initialSettings());
}

TEST(SignalTest, CtrlCWhileTheScreenLagsBehindCostsNoOutput) {
  if (windowsProgram()) {
    GTEST_SKIP() << "the Windows program runs without a library preloaded into it, and under "
                    "Wine a console process of its own writes to the terminal";
  }
  // Lines the terminal has not drawn yet when the key arrives: report lines
  // of the scan and the converting image's own, none of them read by the
  // test. Throwing them away would leave the screen without them, and the
  // rewrites of the report row on the wrong rows.
  Folder folder;
  for (int i = 0; i < 40; ++i) {
    folder.write("note" + std::to_string(100 + i) + std::string(200, '_') + ".txt", "text");
  }
  writeImages(folder, {"z.n64"}, 1 << 20);
  // Stopped once the image's recovery record is written: its conversion
  // has begun, and termination waits until the image is done.
  PtyRun run(Launch(folder.path()).stoppingAfterWriting("vortling.rec", 1));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  int status = 0;
  ASSERT_EQ(::waitpid(run.pid(), &status, WUNTRACED), run.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  run.sendAtOnce("\x03");
  // The terminal turns the key into SIGINT a moment later; the program goes
  // on once the signal waits for it, and takes it at once.
  ASSERT_TRUE(run.waitPending(SIGINT));
  run.resume();
  EXPECT_EQ(run.waitExit(), 128 + SIGINT);
  // Every line reached the terminal, in order...
  std::size_t at = 0;
  std::string last;
  for (int i = 0; i < 40; ++i) {
    last = "note" + std::to_string(100 + i) + std::string(200, '_') +
           ".txt     : Skipped (doesn't appear to be a N64 ROM)";
    at = run.output().find(last, at);
    ASSERT_NE(at, std::string::npos) << "the line of note" << 100 + i << " is lost";
  }
  // ...and the report row stands right after the last of them.
  std::string wrapped;
  for (std::size_t from = 0; from < last.size(); from += 80)
    wrapped += last.substr(from, 80) + "\n";
  std::string screen = run.screenText();
  std::string end =
      wrapped + "z.n64           : Flipping ROM Back... 100.0% - Stopping after this ROM...\n";
  EXPECT_TRUE(screen.size() >= end.size() &&
              screen.compare(screen.size() - end.size(), end.size(), end) == 0)
      << screen;
  EXPECT_EQ(checkWholeOrUntouched(folder, {"z.n64"}, 1 << 20), 1);
  EXPECT_EQ(run.settings(), run.initialSettings());
}

TEST(SignalTest, ClosingTheTerminalDuringAConversionPutsTheImageBack) {
  if (windowsProgram()) {
    GTEST_SKIP() << "held mid-conversion when the terminal closes, the program under Wine is "
                    "ended at once by the SIGHUP that closing sends, before its next write can "
                    "fail, so what it does depends on where the closing falls; closing a "
                    "Windows console is a control event of its own, unit-tested";
  }
  // The screen's writes fail before the hang-up signal can take effect: the
  // conversion is undone, and then the signal ends the run.
  Folder folder;
  const std::vector<std::string> names = {"a.n64", "b.n64"};
  const std::size_t size = 4 << 20;
  writeImages(folder, names, size);
  // Closed while the run is held after the image's first chunk: the image
  // is under way when the program goes on, however fast it is converted.
  PtyRun run(Launch(folder.path()).stoppingAfterWriting("a.n64", 1));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  ASSERT_TRUE(run.waitStopped()) << run.screenText();
  run.hangUp();
  run.resume();
  EXPECT_EQ(run.waitExit(), 128 + SIGHUP);
  EXPECT_EQ(checkWholeOrUntouched(folder, names, size), 0);
}

TEST(ClosedOutputTest, PipeClosingMidConversionLeavesTheImageUntouchedAndFails) {
  Folder folder;
  const std::vector<std::string> names = {"a.n64", "b.n64"};
  const std::size_t size = 32 << 20;
  writeImages(folder, names, size);
  // Closed while the image is converted, after its first chunk: the rows
  // held back meet the closed pipe before the image's log line is written.
  PipeRun run(Launch(folder.path()).stoppingAfterWriting("a.n64", 1), "\n");
  ASSERT_TRUE(run.waitStopped()) << run.output();
  run.closeOutput();
  run.resume();
  EXPECT_EQ(run.waitExit(), 1) << "a failure, not a death by SIGPIPE, and never success";
  EXPECT_EQ(checkWholeOrUntouched(folder, names, size), 0);
}

TEST(ClosedOutputTest, AReportThePipeCannotTakeGoesToTheStandardErrorWithWhatTheRunLeaves) {
  // As in `(printf '\n'; sleep 3) | vortling 2>err | head -9`: the screen's
  // pipe closes while the run goes on.
  const std::vector<std::string> names = {"a.n64", "b.n64", "c.n64"};
  const std::size_t size = 1 << 20;
  const std::string listingKept =
      "vortling: out.dat is kept: it lists the files the run was to examine, and the next run "
      "replaces it\n";
  struct Case {
    const char* label;
    Launch launch;
    std::string errors;
    int converted;
  } cases[] = {
      {"while an image is converted", Launch("").stoppingAfterWriting("a.n64", 1),
       "vortling: Device I/O error while writing to the console - \"a.n64\" is left as it was, "
       "not converted\n" +
           listingKept,
       0},
      {"once an image is converted and logged", Launch("").stoppingAfterClosing("a.n64"),
       "vortling: Device I/O error while writing to the console\n" + listingKept, 1},
  };
  for (const Case& c : cases) {
    Folder folder;
    Folder errors;
    writeImages(folder, names, size);
    Launch launch = c.launch;
    launch.directory = folder.path();
    PipeRun run(launch.errorsTo(errors.pathOf("err")), "\n");
    ASSERT_TRUE(run.waitStopped()) << c.label << run.output();
    run.closeOutput();
    run.resume();
    EXPECT_EQ(run.waitExit(), 1) << c.label;
    EXPECT_EQ(errors.read("err"), transcript(c.errors)) << c.label;
    EXPECT_EQ(checkWholeOrUntouched(folder, names, size), c.converted) << c.label;
    EXPECT_FALSE(folder.exists("vortling.rec")) << c.label << ": no image is left unlogged";
    EXPECT_TRUE(folder.exists("out.dat")) << c.label;
  }
}

// The keys that interrupt the program once the run has started, with their
// signals: at the failure report's prompt each ends the prompt's line, then
// the program, as the signal does.
struct InterruptKey {
  const char* name;
  const char* bytes;
  int signal;
};

void PrintTo(const InterruptKey& key, std::ostream* out) { *out << key.name; }

class InterruptKeyTest : public testing::TestWithParam<InterruptKey> {};

INSTANTIATE_TEST_SUITE_P(Keys, InterruptKeyTest,
                         testing::Values(InterruptKey{"CtrlC", "\x03", SIGINT},
                                         InterruptKey{"CtrlBackslash", "\x1c", SIGQUIT}),
                         [](const testing::TestParamInfo<InterruptKey>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(InterruptKeyTest, AtTheFailureReportsPromptEndsItsLineThenTheProgram) {
  if (windowsProgram() && GetParam().signal != SIGINT) {
    GTEST_SKIP() << "Ctrl+\\ is a key like any other on the Windows console";
  }
  Folder folder;
  folder.write("vortling.log", "", 0444);
  PtyRun run(Launch(folder.path()));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  ASSERT_TRUE(run.waitFor("Hit any key to return to system")) << run.screenText();
  run.sendAtOnce(GetParam().bytes);
  EXPECT_EQ(run.waitExit(), 128 + GetParam().signal);
  // The line ended: the cursor stands at the start of the next row.
  EXPECT_EQ(run.screen().cursorColumn(), 0) << run.screenText();
  EXPECT_EQ(run.screen().row(run.screen().cursorRow() - 1), "Hit any key to return to system")
      << run.screenText();
  EXPECT_EQ(run.settings(), run.initialSettings());
  EXPECT_EQ(folder.read("vortling.log"), "");
}

}  // namespace
}  // namespace vortling
