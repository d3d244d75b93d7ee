// The built program on a real exFAT file system, as on the memory cards
// collections live on: names that differ only in case are one file there,
// so a user's "Out.Dat" is the listing file's name and an image named
// "VORTLING.LOG" is the log's. What the card holds is checked after it has
// been unmounted and mounted again.

#include "tests/support/exfat_card.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "tests/e2e/program_run.h"
#include "tests/e2e/start_screen.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

class ExfatCardTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    card_ = ExfatCard::make(whyNot);
    if (!card_) GTEST_SKIP() << "No real exFAT file system on this machine: " << whyNot;
  }

  // Unmounts the card and mounts it again.
  void remount() {
    std::string whyNot;
    ASSERT_TRUE(card_->remount(whyNot)) << whyNot;
  }

  // Kills the card's FUSE daemon, as pulling the card out does; then mounts
  // the card again.
  void pullOut() {
    std::string whyNot;
    ASSERT_TRUE(card_->pullOut(whyNot)) << whyNot;
  }
  void putBack() {
    std::string whyNot;
    ASSERT_TRUE(card_->putBack(whyNot)) << whyNot;
  }

  const std::string& card() const { return card_->path(); }

 private:
  std::unique_ptr<ExfatCard> card_;
};

const std::string kFailureEnd = "\n\nHit any key to return to system\n";

TEST_F(ExfatCardTest, RunConvertsAndLogsAndTheNextRunAppendsToItsLog) {
  Folder folder(card());
  const std::string mario = swappedImage(26 * 1024, 1);
  const std::string zelda = swappedImage(1024, 2);
  folder.write("Super Mario 64 (USA).n64", mario);
  folder.write("good.z64", goodOrder(swappedImage(1024, 3)));
  folder.write("notes.txt", "not an image\n");
  TranscriptRun first = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(first.status, 0) << first.output;
  remount();
  EXPECT_TRUE(folder.read("Super Mario 64 (USA).n64") == goodOrder(mario));
  EXPECT_EQ(folder.read("vortling.log"), "Super Mario 64 (USA).n64\t: ROM Flipped Back\r\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"Super Mario 64 (USA).n64", "good.z64",
                                                      "notes.txt", "vortling.log"}));

  folder.write("Zelda.v64", zelda);
  TranscriptRun second = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_NE(
      second.output.find(transcript("Super Mario 64 (USA).n64        : Skipped (good N64 ROM)\n")),
      std::string::npos)
      << second.output;
  EXPECT_EQ(second.output.find("changed since the listing"), std::string::npos)
      << "every file is the one listed";
  remount();
  EXPECT_TRUE(folder.read("Zelda.v64") == goodOrder(zelda));
  EXPECT_EQ(folder.read("vortling.log"),
            "Super Mario 64 (USA).n64\t: ROM Flipped Back\r\n"
            "Zelda.v64   \t: ROM Flipped Back\r\n");
  EXPECT_FALSE(folder.exists("out.dat"));
}

TEST_F(ExfatCardTest, UsersOutDatIsTheListingFilesNameAndIsLeftAsItWas) {
  Folder folder(card());
  const std::string notes = "My notes: which cartridges I own.\r\n";
  const std::string game = swappedImage(1024);
  folder.write("Out.Dat", notes);
  folder.write("game.n64", game);
  TranscriptRun run = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            transcript(kStartScreen +
                       "\nStarting...\n\nSearching for N64 ROMs...\n\n"
                       "Path/File access error while replacing \"out.dat\" - it is not a "
                       "listing of this program" +
                       kFailureEnd));
  remount();
  EXPECT_EQ(folder.read("Out.Dat"), notes);
  EXPECT_TRUE(folder.read("game.n64") == game);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"Out.Dat", "game.n64", "vortling.log"}));
}

TEST_F(ExfatCardTest, ImageNamedVortlingLogIsTheLogsNameAndIsNeverWritten) {
  Folder folder(card());
  const std::string image = swappedImage(2048, 4);
  const std::string game = swappedImage(1024, 5);
  folder.write("VORTLING.LOG", image);
  folder.write("game.n64", game);
  TranscriptRun run = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            transcript(kStartScreen +
                       "\nStarting...\n\n\n"
                       "Path/File access error while opening \"vortling.log\" - it holds "
                       "more than log lines" +
                       kFailureEnd));
  remount();
  EXPECT_TRUE(folder.read("VORTLING.LOG") == image);
  EXPECT_TRUE(folder.read("game.n64") == game);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"VORTLING.LOG", "game.n64"}));
}

}  // namespace
}  // namespace vortling

namespace vortling {
namespace {

// Runs the program as `launch` says, which names where it stops itself,
// pulls the card out there (its FUSE daemon killed) and ends the program.
void pullOutWhenHeld(const Launch& launch, const std::function<void()>& pullOut) {
  PtyRun run(launch);
  ASSERT_TRUE(run.waitFor("any other key")) << run.screenText();
  run.send("\r");
  ASSERT_TRUE(run.waitStopped(60s)) << run.screenText();
  pullOut();
  ::kill(run.pid(), SIGKILL);
  run.resume();
  run.waitExit();
}

TEST_F(ExfatCardTest, ACardPulledOutMidConversionAndMidRecoveryLosesNothingAndLogsOnce) {
  const std::string image = swappedImage(8 << 20, 6);
  {
    Folder folder(card());
    folder.write("game.n64", image);
    remount();
    // Mid-conversion: the record is on the card, the image being written
    // (its first chunk is).
    pullOutWhenHeld(Launch(folder.path()).stoppingAfterWriting("game.n64", 1), [&] { pullOut(); });
    putBack();
    ASSERT_TRUE(folder.exists("vortling.rec")) << "the record did not reach the card";
    // Mid-recovery: the recovery's image written and closed, its record not
    // yet removed.
    pullOutWhenHeld(Launch(folder.path()).stoppingAfterClosing("game.n64"), [&] { pullOut(); });
    putBack();
    TranscriptRun last = runTranscript(Launch(folder.path()), "\n");
    EXPECT_EQ(last.status, 0) << last.output;
    remount();
    EXPECT_TRUE(folder.read("game.n64") == goodOrder(image));
    EXPECT_EQ(folder.read("vortling.log"), "game.n64    \t: ROM Flipped Back\r\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"game.n64", "vortling.log"}));
  }
}

}  // namespace
}  // namespace vortling
