// Crashes at every durable step of a conversion, and what the next run
// makes of what they leave.

#include "rom/finish_interrupted.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "rom/process_entry.h"
#include "rom/recovery_record.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

const std::string kLogLine = "GAME.N64    \t: ROM Flipped Back\r\n";
const std::string kRecovered =
    "GAME.N64    \t: Flipping ROM Back...\n"
    "\x1eGAME.N64    \t: Flipping ROM Back... 100.0%\n";

// Image of several chunks, with a stretch of zeros that reads the same in
// both orders.
std::string testImage() {
  std::string image = swappedImage(600 * 1024);
  image.replace(100 * 1024, 8 * 1024, 8 * 1024, '\0');
  return image;
}

int logLines(const std::string& log) {
  int lines = 0;
  for (std::size_t at = log.find(kLogLine); at != std::string::npos;
       at = log.find(kLogLine, at + 1)) {
    ++lines;
  }
  return lines;
}

class FinishInterruptedTest : public testing::Test {
 protected:
  void SetUp() override {
    files.addFile("GAME.N64", image);
    files.addFile("vortling.log", "");
  }

  // One run's part for the image: recovery first, then the examination.
  void runOnce() {
    std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
    finishInterruptedConversion(files, *log, console);
    // The image as the listing of this run finds it.
    processEntry(ListingEntry{"GAME.N64    ", "GAME.N64", files.nodes.at("GAME.N64")->id}, *log,
                 console, files);
  }

  // A conversion that crashes before event `event`.
  void crashAt(std::size_t event) {
    files.crashBeforeEvent = event;
    try {
      runOnce();
      ADD_FAILURE() << "no crash at event " << event;
    } catch (const SimulatedCrash&) {
    }
  }

  // Makes the record by crashing just before the image is first written.
  void leaveRecordOfUntouchedImage() {
    crashAt(4);  // the record is written and on the disk, name and all
    files.restartAfterCrash(FakeFileSystem::Loss::none);
    ASSERT_TRUE(files.exists("vortling.rec"));
    files.events.clear();
    console = RecordingConsole();
  }

  const std::string image = testImage();
  const std::string converted = goodOrder(image);
  FakeFileSystem files;
  RecordingConsole console;
};

TEST_F(FinishInterruptedTest, DurableStepsComeInTheirOrder) {
  runOnce();
  EXPECT_EQ(files.events, (std::vector<std::string>{
                              "create vortling.rec",
                              "write vortling.rec",
                              "sync vortling.rec",
                              "sync .",
                              "write GAME.N64",
                              "sync GAME.N64",
                              "write vortling.log",
                              "sync vortling.log",
                              "remove vortling.rec",
                          }));
  EXPECT_EQ(files.data("GAME.N64"), converted);
  EXPECT_EQ(files.data("vortling.log"), kLogLine);
}

TEST_F(FinishInterruptedTest, ACrashAtAnyStepLeadsToTheImageConvertedAndLoggedAtMostOnce) {
  const std::size_t steps = 9;
  for (std::size_t event = 0; event < steps; ++event) {
    for (auto loss : {FakeFileSystem::Loss::none, FakeFileSystem::Loss::all,
                      FakeFileSystem::Loss::someSectors}) {
      SCOPED_TRACE("crash before event " + std::to_string(event) + ", loss " +
                   std::to_string(static_cast<int>(loss)));
      files = FakeFileSystem();
      SetUp();
      crashAt(event);
      files.restartAfterCrash(loss, static_cast<unsigned>(event + 1));
      // What the crash left: the log names the image only when it is
      // converted on the disk.
      if (logLines(files.data("vortling.log")) > 0) {
        EXPECT_TRUE(files.data("GAME.N64") == converted);
      }

      console = RecordingConsole();
      runOnce();
      EXPECT_TRUE(files.data("GAME.N64") == converted);
      EXPECT_LE(logLines(files.data("vortling.log")), 1);
      EXPECT_FALSE(files.exists("vortling.rec"));
    }
  }
}

TEST_F(FinishInterruptedTest, ARecordOfAHalfWrittenImageIsFinishedAndShown) {
  leaveRecordOfUntouchedImage();
  // Half the sectors reached the disk converted, at random.
  files.nodes.at("GAME.N64")->data = converted;
  files.restartAfterCrash(FakeFileSystem::Loss::someSectors);
  ASSERT_FALSE(files.data("GAME.N64") == converted);
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  finishInterruptedConversion(files, *log, console);
  EXPECT_EQ(console.transcript, kRecovered);
  EXPECT_TRUE(files.data("GAME.N64") == converted);
  EXPECT_EQ(files.data("vortling.log"), kLogLine);
  EXPECT_FALSE(files.exists("vortling.rec"));
  EXPECT_EQ(files.events,
            (std::vector<std::string>{"write GAME.N64", "sync GAME.N64", "write vortling.log",
                                      "sync vortling.log", "remove vortling.rec"}));
}

TEST_F(FinishInterruptedTest, AnImageOnACardMountedAgainIsKnownByItsContent) {
  leaveRecordOfUntouchedImage();
  files.addFile("GAME.N64", image);  // same bytes, new device and inode numbers
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  finishInterruptedConversion(files, *log, console);
  EXPECT_EQ(console.transcript, kRecovered);
  EXPECT_TRUE(files.data("GAME.N64") == converted);
}

TEST_F(FinishInterruptedTest, ARecordWhoseImageIsGoneOrAnotherFileIsRemovedAndTouchesNothing) {
  const std::string other = swappedImage(image.size(), 99);
  struct Case {
    const char* label;
    std::function<void(FakeFileSystem&)> change;
  } cases[] = {
      {"gone", [](FakeFileSystem& f) { f.nodes.erase("GAME.N64"); }},
      {"another file of the same length", [&](FakeFileSystem& f) { f.addFile("GAME.N64", other); }},
      {"another length", [](FakeFileSystem& f) { f.addFile("GAME.N64", swappedImage(2048)); }},
      {"a directory now", [](FakeFileSystem& f) { f.addDirectory("GAME.N64"); }},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    c.change(files);
    std::string before = files.exists("GAME.N64") ? files.data("GAME.N64") : "";
    std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
    finishInterruptedConversion(files, *log, console);
    EXPECT_EQ(console.transcript,
              "vortling.rec\t: Removed (GAME.N64 is gone or is another file now)\n")
        << c.label;
    EXPECT_FALSE(files.exists("vortling.rec")) << c.label;
    if (files.exists("GAME.N64")) {
      EXPECT_TRUE(files.data("GAME.N64") == before) << c.label;
    }
    EXPECT_EQ(files.data("vortling.log"), "") << c.label;
  }
}

TEST_F(FinishInterruptedTest, ARecordCutShortIsRemovedAndTouchesNoImage) {
  leaveRecordOfUntouchedImage();
  std::string& record = files.nodes.at("vortling.rec")->data;
  record.resize(record.size() / 2);
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  finishInterruptedConversion(files, *log, console);
  EXPECT_EQ(console.transcript,
            "vortling.rec\t: Removed (cut short by a crash; no image was changed)\n");
  EXPECT_FALSE(files.exists("vortling.rec"));
  EXPECT_TRUE(files.data("GAME.N64") == image);
}

TEST_F(FinishInterruptedTest, ATornSectorEndsTheRunAndKeepsTheRecord) {
  leaveRecordOfUntouchedImage();
  std::string& data = files.nodes.at("GAME.N64")->data;
  data = converted;
  data[1024 + 1] ^= 0x40;  // inside the first group of the third sector
  const std::string before = data;
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  EXPECT_EQ(failureOf([&] { finishInterruptedConversion(files, *log, console); }),
            "Device I/O error while finishing the conversion of \"GAME.N64\" - the sector at "
            "byte 1024 is in neither order; vortling.rec is kept");
  EXPECT_TRUE(files.exists("vortling.rec"));
  EXPECT_TRUE(files.data("GAME.N64") == before);
  EXPECT_EQ(files.data("vortling.log"), "");
}

TEST_F(FinishInterruptedTest, AFileOfSomeoneElsesUnderTheRecordsNameEndsTheRunUntouched) {
  // On a card whose names ignore case, VORTLING.REC is this name too.
  files.addFile("vortling.rec", "my notes\r\n");
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  EXPECT_EQ(failureOf([&] { finishInterruptedConversion(files, *log, console); }),
            "Path/File access error while reading \"vortling.rec\" - it is no recovery record "
            "of this program");
  EXPECT_EQ(files.data("vortling.rec"), "my notes\r\n");
  EXPECT_TRUE(files.data("GAME.N64") == image);
}

TEST_F(FinishInterruptedTest, NoRecordNoChange) {
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  finishInterruptedConversion(files, *log, console);
  EXPECT_EQ(console.transcript, "");
  EXPECT_TRUE(files.events.empty());
}

}  // namespace
}  // namespace vortling
