// Runs killed outright in the middle of a conversion, a power cut simulated
// on top, and a second run started while the first works.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "tests/e2e/program_run.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

constexpr std::size_t kImageSize = 128 << 20;
constexpr std::size_t kSectorSize = 512;
const std::string kLogLine = "game.n64    \t: ROM Flipped Back\r\n";

// Chunks of the image the program rewrites (256 KiB each).
constexpr int kChunks = kImageSize / (256 << 10);

// Starts a run on the folder's image and holds it, stopped, right after it
// has rewritten `chunks` chunks of it.
std::unique_ptr<PtyRun> startAndHold(const Folder& folder, int chunks) {
  auto run =
      std::make_unique<PtyRun>(Launch(folder.path()).stoppingAfterWriting("game.n64", chunks));
  EXPECT_TRUE(run->waitFor("any other key"));
  run->send("\r");
  EXPECT_TRUE(run->waitStopped(60s)) << "no stop after " << chunks << " chunks";
  return run;
}

// Returns the exit status: that of the kill, unless the run ended first.
int killOutright(std::unique_ptr<PtyRun>& run) {
  ::kill(run->pid(), SIGKILL);
  int status = run->waitExit();
  run.reset();
  return status;
}

// Puts back the original bytes of about half the sectors that were
// rewritten, as a power cut does to writes still in the disk cache.
void loseSomeWrites(const Folder& folder, const std::string& original) {
  std::string now = folder.read("game.n64");
  std::mt19937 random(7);
  for (std::size_t at = 0; at < now.size(); at += kSectorSize) {
    if (random() % 2 == 0) now.replace(at, kSectorSize, original, at, kSectorSize);
  }
  folder.write("game.n64", now);
}

TEST(CrashTest, AKilledConversionIsFinishedAndLoggedOnceByTheNextRun) {
  const std::string original = swappedImage(kImageSize);
  const std::string converted = goodOrder(original);
  struct Case {
    int chunks;     // the run is killed once it has rewritten this many chunks
    bool powerCut;  // and the disk then loses some of its writes
  } cases[] = {
      {1, false},
      {kChunks / 2, false},
      {kChunks / 2, true},
      {kChunks, false},  // all rewritten, the image not yet flushed nor logged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("killed after " + std::to_string(c.chunks) + " of " + std::to_string(kChunks) +
                 " chunks" + (c.powerCut ? ", then a power cut" : ""));
    Folder folder;
    folder.write("game.n64", original);
    std::unique_ptr<PtyRun> run = startAndHold(folder, c.chunks);
    EXPECT_EQ(killOutright(run), 128 + SIGKILL);
    ASSERT_TRUE(folder.exists("vortling.rec"));
    ASSERT_FALSE(folder.read("game.n64") == original);
    ASSERT_EQ(folder.read("game.n64") == converted, c.chunks == kChunks);
    // Killed before the image was flushed and logged.
    EXPECT_EQ(folder.read("vortling.log"), "");
    if (c.powerCut) loseSomeWrites(folder, original);

    TranscriptRun again = runTranscript(Launch(folder.path()), "\n");
    EXPECT_EQ(again.status, 0) << again.output;
    if (c.chunks == kChunks) {
      // Every segment's hashes were on the disk: the recovery finishes it.
      EXPECT_NE(again.output.find(
                    transcript("Starting...\n\n"
                               "game.n64        : ROM Flipped Back (finished after a crash)\n"
                               "Searching for N64 ROMs...\n"
                               "game.n64        : Skipped (good N64 ROM)\n")),
                std::string::npos)
          << again.output;
    } else {
      // The hashes of its last segments were not: the recovery puts the
      // rewritten sectors back, and the image is converted afresh.
      EXPECT_NE(again.output.find(transcript(
                    "Starting...\n\n"
                    "game.n64        : Put back as it was (a crash cut its conversion short)\n"
                    "Searching for N64 ROMs...\n"
                    "game.n64        : Flipping ROM Back...\n")),
                std::string::npos)
          << again.output;
      EXPECT_NE(again.output.find(transcript("game.n64        : Flipping ROM Back... 100.0%\n")),
                std::string::npos)
          << again.output;
    }
    EXPECT_TRUE(folder.read("game.n64") == converted);
    EXPECT_EQ(folder.read("vortling.log"), kLogLine);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"game.n64", "vortling.log"}));
  }
}

TEST(LockTest, ASecondRunEndsAtOnceWhileTheFirstWorksThenTheFirstCompletes) {
  Folder folder;
  const std::string original = swappedImage(1 << 20);
  folder.write("game.n64", original);
  folder.write("vortling.log", "");
  // Held where it stops itself, once its listing is written: an unread
  // terminal would not hold the Windows program, whose console Wine keeps
  // reading.
  PtyRun first(Launch(folder.path()).stoppingAfterClosing("out.dat"));
  ASSERT_TRUE(first.waitFor("any other key")) << first.screenText();
  first.send("\r");
  ASSERT_TRUE(first.waitStopped()) << first.screenText();
  const std::string imageBefore = folder.read("game.n64");
  const std::string listingBefore = folder.read("out.dat");

  TranscriptRun second = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(
      second.output.find(transcript("Starting...\n\n\n"
                                    "Permission denied while locking the folder - another process "
                                    "holds it\n\n"
                                    "Hit any key to return to system\n")),
      std::string::npos)
      << second.output;
  EXPECT_TRUE(folder.read("game.n64") == imageBefore) << "the second run changed the image";
  EXPECT_EQ(folder.read("out.dat"), listingBefore);
  EXPECT_EQ(folder.read("vortling.log"), "");

  first.resume();
  EXPECT_EQ(first.waitExit(60s), 0);
  EXPECT_TRUE(folder.read("game.n64") == goodOrder(original));
  EXPECT_EQ(folder.read("vortling.log"), kLogLine);
}

TEST(LockTest, RunsStartedTogetherNeverFailToCreateTheLogNorConvertTwice) {
  // Eight runs a trial; under Wine each start costs a process of Wine's,
  // and fewer trials keep the test within its time on a loaded machine.
  const int trials = windowsProgram() ? 2 : 5;
  for (int trial = 0; trial < trials; ++trial) {
    Folder folder;
    Folder outputs;
    const std::string original = swappedImage(4 << 20, static_cast<unsigned>(trial + 1));
    folder.write("game.n64", original);
    const std::string shell =
        "for i in 1 2 3 4 5 6 7 8; do (printf '\\n' | \"$@\"; echo status=$?) >" + outputs.path() +
        "/run$i 2>&1 & done; wait";
    TranscriptRun all = runTranscript(Launch(folder.path()).throughShell(shell), "");
    // What each run wrote, for a failure to show: one that never ended has
    // no status line.
    std::string outputsSoFar;
    for (const std::string& name : outputs.names()) {
      outputsSoFar += name + ": [" + outputs.read(name) + "]\n";
    }
    ASSERT_EQ(all.status, 0) << outputsSoFar;
    int completed = 0;
    for (const std::string& name : outputs.names()) {
      std::string output = outputs.read(name);
      if (output.find("Completed...") != std::string::npos) {
        ++completed;
        EXPECT_NE(output.find("status=0"), std::string::npos) << output;
      } else {
        EXPECT_NE(output.find("another process holds it"), std::string::npos) << output;
        EXPECT_NE(output.find("status=1"), std::string::npos) << output;
      }
    }
    EXPECT_GE(completed, 1);
    EXPECT_TRUE(folder.read("game.n64") == goodOrder(original)) << "trial " << trial;
    EXPECT_EQ(folder.read("vortling.log"), kLogLine) << "trial " << trial;
  }
}

TEST(CrashTest, AnOwnFileOfAnotherUsersIsNeverActedOnNorAppendedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand the file to another user";
  struct Case {
    const char* name;
    std::string content;
    unsigned mode;
    std::vector<std::string> namesAfter;  // the folder's, when checked
  } cases[] = {
      {"vortling.rec", "VORTREC1 forged by someone else", 0644, {}},
      {"vortling.log", "", 0666, {"game.n64", "vortling.log"}},
  };
  // Wine gives a file of another POSIX user an owner of its own.
  const std::string owner = windowsProgram() ? "NT AUTHORITY\\ANONYMOUS LOGON" : "nobody";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string original = swappedImage(64 * 1024);
    folder.write("game.n64", original);
    folder.write(c.name, c.content, c.mode);
    ASSERT_EQ(::chown(folder.pathOf(c.name).c_str(), 65534, 65534), 0);
    TranscriptRun run = runTranscript(Launch(folder.path()), "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(transcript(
                  "Permission denied while opening \"" + std::string(c.name) +
                  "\" - it belongs to another user (" + owner +
                  "): they or an administrator can remove it, or the run can be started in a "
                  "folder only you can write to\n")),
              std::string::npos)
        << run.output;
    EXPECT_EQ(folder.read(c.name), c.content);
    EXPECT_TRUE(folder.read("game.n64") == original);
    if (!c.namesAfter.empty()) {
      EXPECT_EQ(folder.names(), c.namesAfter);
    }
  }
}

}  // namespace
}  // namespace vortling
