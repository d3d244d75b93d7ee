// Crashes at every durable step of a conversion, and what the next run
// makes of what they leave.

#include "rom/finish_interrupted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/failure.h"
#include "rom/process_entry.h"
#include "rom/record_reader.h"
#include "rom/recovery_record.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/record_hashes.h"
#include "tests/support/recording_image_report.h"
#include "tests/support/small_segments.h"

namespace vortling {
namespace {

const std::string kLogLine = "GAME.N64    \t: ROM Flipped Back\r\n";
const std::string kRecovered = "GAME.N64    \tfinished\n";
const std::string kRemovedLogged = "vortling.rec\tlogged record removed\n";
const std::string kRemovedUnfinished = "vortling.rec\tunfinished record removed\n";
const std::string kPutBack = "GAME.N64    \tput back\n";
const std::string kOthersMayWrite =
    "Permission denied while opening \"vortling.rec\" - others could have written it (it has a "
    "second name, or write permission for its group or others), so it is not followed; an image "
    "may be left partly converted, and vortling.rec is kept: if no one else changed it, remove "
    "its other names or that permission (chmod go-w vortling.rec) and run again";

// Image of three segments of the record and many chunks, with 8 KiB
// of zeros that read the same in both orders.
std::string testImage() {
  std::string image = swappedImage(3 * 1024 * 1024 - 200 * 1024);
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

  // One run's part for the image: recovery first, then the examination,
  // then the end of the run.
  void runOnce() {
    std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
    finishInterruptedConversion(files, *log, report);
    RecoveryRecord record(files, kSmallSegments);
    // The image as the listing of this run finds it.
    processEntry(ListingEntry{"GAME.N64    ", "GAME.N64", files.nodes.at("GAME.N64")->id}, *log,
                 record, report, files);
    record.remove();
  }

  // A conversion that crashes before event `event`; false when it got to
  // its end first.
  bool crashAt(std::size_t event) {
    files.crashBeforeEvent = event;
    try {
      runOnce();
      return false;
    } catch (const SimulatedCrash&) {
      return true;
    }
  }

  // Leaves the record with the hashes of every sector, and the image as it
  // was: a crash just before the image is flushed, none of whose writes
  // reached the disk.
  void leaveRecordOfUntouchedImage() {
    files.crashBeforeFirst = "sync GAME.N64";
    try {
      runOnce();
      FAIL() << "no crash";
    } catch (const SimulatedCrash&) {
    }
    files.restartAfterCrash(FakeFileSystem::Loss::all);
    ASSERT_TRUE(files.exists("vortling.rec"));
    ASSERT_TRUE(files.data("GAME.N64") == image);
    files.events.clear();
    report = RecordingImageReport();
  }

  // Runs the recovery alone; returns its failure's text, or "" when none.
  std::string recover() {
    std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
    std::string failure = failureOf([&] { finishInterruptedConversion(files, *log, report); });
    return failure == "no failure" ? "" : failure;
  }

  // Where `event` stands in the journal, or -1.
  long placeOf(const std::string& event) const {
    auto at = std::find(files.events.begin(), files.events.end(), event);
    return at == files.events.end() ? -1 : at - files.events.begin();
  }

  const std::string image = testImage();
  const std::string converted = goodOrder(image);
  FakeFileSystem files;
  RecoveryRecord record{files};
  RecordingImageReport report;
};

TEST_F(FinishInterruptedTest, DurableStepsComeInTheirOrder) {
  // Every byte of the image is written only once the record on the disk
  // holds its sector's hash, whenever the thread that takes the next
  // segment's hashes gets there.
  std::size_t writes = 0;
  files.beforeImageWrite = [&](const std::string& name, std::uint64_t offset, std::size_t length) {
    ASSERT_EQ(name, "GAME.N64");
    ++writes;
    RecordOnTheDisk onDisk(files);
    RecordReader& record = onDisk.reader;
    ASSERT_EQ(record.check(), RecordReader::Check::valid) << "before the write at " << offset;
    EXPECT_EQ(record.image().name, "GAME.N64");
    EXPECT_GE(record.sectorsWithHashes() * kSectorSize, offset + length)
        << "a write at " << offset << " before its hashes were on the disk";
  };
  runOnce();
  EXPECT_GT(writes, 10u) << "chunk by chunk";
  // The record's own steps: made, its first page and its name flushed,
  // then a segment's hashes written and flushed for each of the three
  // segments.
  EXPECT_EQ(
      files.eventsFor({"vortling.rec", "."}),
      (std::vector<std::string>{"create vortling.rec", "write vortling.rec", "sync vortling.rec",
                                "sync .", "write vortling.rec", "sync vortling.rec",
                                "write vortling.rec", "sync vortling.rec", "write vortling.rec",
                                "sync vortling.rec", "remove vortling.rec"}));
  // Then the image on the disk, then its line, and only then the record goes.
  EXPECT_LT(placeOf("sync ."), placeOf("write GAME.N64"));
  EXPECT_LT(placeOf("sync GAME.N64"), placeOf("write vortling.log"));
  EXPECT_LT(placeOf("write vortling.log"), placeOf("sync vortling.log"));
  EXPECT_LT(placeOf("sync vortling.log"), placeOf("remove vortling.rec"));
  EXPECT_EQ(files.data("GAME.N64"), converted);
  EXPECT_EQ(files.data("vortling.log"), kLogLine);
}

TEST_F(FinishInterruptedTest, ACrashAtAnyStepLeadsToTheImageConvertedAndLoggedOnce) {
  int crashes = 0;
  for (std::size_t event = 0, more = 1; more != 0; ++event) {
    more = 0;
    for (auto loss : {FakeFileSystem::Loss::none, FakeFileSystem::Loss::all,
                      FakeFileSystem::Loss::someSectors, FakeFileSystem::Loss::powerCut}) {
      SCOPED_TRACE("crash before event " + std::to_string(event) + ", loss " +
                   std::to_string(static_cast<int>(loss)));
      files = FakeFileSystem();
      SetUp();
      // The run got to its end before that event: every step was cut.
      if (!crashAt(event)) continue;
      ++more;
      ++crashes;
      files.restartAfterCrash(loss, static_cast<unsigned>(event + 1));
      // What the crash left: the log names the image only when it is
      // converted on the disk.
      if (logLines(files.data("vortling.log")) > 0) {
        EXPECT_TRUE(files.data("GAME.N64") == converted);
      }

      report = RecordingImageReport();
      runOnce();
      EXPECT_TRUE(files.data("GAME.N64") == converted);
      EXPECT_EQ(logLines(files.data("vortling.log")), 1);
      EXPECT_FALSE(files.exists("vortling.rec"));
    }
  }
  // However the threads met, a run has at least the record's eight steps,
  // the image's write and flush and the log's two.
  EXPECT_GE(crashes, 4 * 12) << "every step of the record, the image and the log";
}

TEST_F(FinishInterruptedTest, ARecordLeftUnfinishedIsRemovedAndNoImageWasChanged) {
  // Crashes before the record's first hashes were on the disk, with what a
  // disk may keep of it: the first piece's write under way after page 0's
  // flush, or page 0's own.
  files.crashBeforeFirst = "write GAME.N64";
  ASSERT_TRUE(crashAt(1000));
  // Page 0 and the first piece's two copies; the thread that writes the
  // second piece may have got there too, or not.
  ASSERT_GE(files.data("vortling.rec").size(), 7 * kRecordPage);
  const std::string whole = files.data("vortling.rec").substr(0, 7 * kRecordPage);
  const std::string page0 = whole.substr(0, kRecordPage);
  files.restartAfterCrash(FakeFileSystem::Loss::none);
  std::string torn = whole;
  torn.replace(kRecordPage + 512, 5 * kRecordPage, 5 * kRecordPage, '\0');
  torn.replace(4 * kRecordPage + 100, 100, 100, '\0');
  for (std::string left : {std::string(), std::string(kRecordPage, '\0'), page0,
                           page0 + std::string(6 * kRecordPage, '\0'), torn}) {
    files.addFile("vortling.rec", left);
    report = RecordingImageReport();
    EXPECT_EQ(recover(), "") << left.size();
    EXPECT_EQ(report.transcript, kRemovedUnfinished);
    EXPECT_FALSE(files.exists("vortling.rec"));
    EXPECT_TRUE(files.data("GAME.N64") == image);
  }
  // The same record once the image's first chunk was written: it reached
  // the disk, and was cut back since.
  files.nodes.at("GAME.N64")->data.replace(0, 256 * 1024, converted, 0, 256 * 1024);
  const std::string before = files.data("GAME.N64");
  for (std::string left : {page0, page0 + std::string(6 * kRecordPage, '\0')}) {
    files.addFile("vortling.rec", left);
    EXPECT_EQ(recover(),
              "Device I/O error while reading \"vortling.rec\" - it is damaged; an image may be "
              "left partly converted, and vortling.rec is kept")
        << left.size();
    EXPECT_TRUE(files.data("vortling.rec") == left);
    EXPECT_TRUE(files.data("GAME.N64") == before);
  }
}

// Where the record's pieces stand: page 0, then two copies of each of
// the three segments' hashes (of 2048, 2048 and 1648 sectors).
constexpr std::size_t kPage = kRecordPage;
constexpr std::size_t kFirstPiece = kPage;
constexpr std::size_t kSecondPiece = kFirstPiece + 2 * 3 * kPage;
constexpr std::size_t kLastPiece = kSecondPiece + 2 * 3 * kPage;
constexpr std::size_t kRecordEnd = kLastPiece + 2 * 2 * kPage;

TEST_F(FinishInterruptedTest, ASectionDamagedAfterItsImageWasWrittenIsKept) {
  // The image half converted, not logged: its record reached the disk and
  // was damaged there since.
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
    bool kept;  // or finished from what is left
  } cases[] = {
      {"a byte of the first piece, in both copies",
       [](std::string& r) {
         r[kFirstPiece + 30] ^= 1;
         r[kFirstPiece + 3 * kPage + 30] ^= 1;
       },
       true},
      {"the first piece zeroed",
       [](std::string& r) { r.replace(kFirstPiece, 6 * kPage, 6 * kPage, '\0'); }, true},
      {"page 0 zeroed", [](std::string& r) { r.replace(0, 8, 8, '\0'); }, true},
      {"a hash of the second piece, in both copies",
       [](std::string& r) {
         r[kSecondPiece + 100] ^= 1;
         r[kSecondPiece + 3 * kPage + 100] ^= 1;
       },
       true},
      {"cut inside the last piece", [](std::string& r) { r.resize(kLastPiece + 100); }, true},
      {"cut inside the second piece", [](std::string& r) { r.resize(kSecondPiece + 5000); }, true},
      {"a byte of one copy of each piece",
       [](std::string& r) {
         for (std::size_t at : {kFirstPiece + 30, kSecondPiece + 100, kLastPiece + 4 * kPage - 1}) {
           r[at] ^= 1;
         }
         r[kLastPiece + 100] ^= 1;
       },
       false},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    std::string& data = files.nodes.at("GAME.N64")->data;
    data.replace(0, data.size() / 2, converted, 0, data.size() / 2);
    const std::string before = data;
    std::string& record = files.nodes.at("vortling.rec")->data;
    ASSERT_EQ(record.size(), kRecordEnd);
    c.damage(record);
    const std::string damaged = record;
    if (c.kept) {
      EXPECT_EQ(recover(),
                "Device I/O error while reading \"vortling.rec\" - it is damaged; an image may be "
                "left partly converted, and vortling.rec is kept")
          << c.label;
      EXPECT_TRUE(files.data("vortling.rec") == damaged) << c.label;
      EXPECT_TRUE(files.data("GAME.N64") == before) << c.label;
      EXPECT_EQ(files.data("vortling.log"), "") << c.label;
    } else {
      EXPECT_EQ(recover(), "") << c.label;
      EXPECT_TRUE(files.data("GAME.N64") == converted) << c.label;
      EXPECT_EQ(files.data("vortling.log"), kLogLine) << c.label;
    }
  }
  // Its first piece lost, but logged where its pieces say: the next
  // image's section was being written over it, and the record goes.
  files = FakeFileSystem();
  SetUp();
  leaveRecordOfUntouchedImage();
  files.nodes.at("vortling.rec")->data.replace(kFirstPiece, 6 * kPage, 6 * kPage, '\0');
  files.nodes.at("vortling.log")->data = kLogLine;
  files.nodes.at("GAME.N64")->data = converted;
  EXPECT_EQ(recover(), "");
  EXPECT_EQ(report.transcript, kRemovedUnfinished);
  EXPECT_FALSE(files.exists("vortling.rec"));
  EXPECT_EQ(files.data("vortling.log"), kLogLine);
}

TEST_F(FinishInterruptedTest, ARecordOfAHalfWrittenImageIsFinishedAndShown) {
  leaveRecordOfUntouchedImage();
  // Half the sectors reached the disk converted, at random.
  files.nodes.at("GAME.N64")->data = converted;
  files.restartAfterCrash(FakeFileSystem::Loss::someSectors);
  ASSERT_FALSE(files.data("GAME.N64") == converted);
  EXPECT_EQ(recover(), "");
  EXPECT_EQ(report.transcript, kRecovered);
  EXPECT_TRUE(files.data("GAME.N64") == converted);
  EXPECT_EQ(files.data("vortling.log"), kLogLine);
  EXPECT_FALSE(files.exists("vortling.rec"));
  EXPECT_EQ(files.events,
            (std::vector<std::string>{"write GAME.N64", "sync GAME.N64", "write vortling.log",
                                      "sync vortling.log", "sync .", "remove vortling.rec"}));
}

TEST_F(FinishInterruptedTest, SectorsTornAtAGroupBoundaryAreRebuiltAndOthersEndTheRunKeepingAll) {
  struct Case {
    const char* label;
    std::size_t cut;  // where the sector at byte 1024 is torn
    std::string failure;
  } cases[] = {
      {"at a group boundary", 200, ""},
      {"inside a group", 202,
       "Device I/O error while finishing the conversion of \"GAME.N64\" - the sector at byte "
       "1024 is in neither order; vortling.rec is kept"},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    std::string& data = files.nodes.at("GAME.N64")->data;
    // The first sectors converted, the third torn: converted before the cut.
    data.replace(0, 1024 + c.cut, converted, 0, 1024 + c.cut);
    const std::string before = data;
    EXPECT_EQ(recover(), c.failure) << c.label;
    if (c.failure.empty()) {
      EXPECT_TRUE(files.data("GAME.N64") == converted) << c.label;
      EXPECT_EQ(files.data("vortling.log"), kLogLine) << c.label;
      EXPECT_FALSE(files.exists("vortling.rec")) << c.label;
    } else {
      EXPECT_TRUE(files.data("GAME.N64") == before) << c.label << ": no byte written";
      EXPECT_EQ(files.data("vortling.log"), "") << c.label;
      EXPECT_TRUE(files.exists("vortling.rec")) << c.label;
    }
  }
}

TEST_F(FinishInterruptedTest, AnImageOnACardMountedAgainIsKnownByItsEverySector) {
  struct Case {
    const char* label;
    std::function<void(std::string&)> change;
    bool finished;
  } cases[] = {
      {"as it was", [](std::string&) {}, true},
      {"half converted",
       [&](std::string& d) { d.replace(0, d.size() / 2, converted, 0, d.size() / 2); }, true},
      // Under another identity even one sector in neither order, torn or
      // not, makes it another file.
      {"one sector torn at a group boundary",
       [&](std::string& d) { d.replace(0, 1024 + 200, converted, 0, 1024 + 200); }, false},
      {"one sector changed", [](std::string& d) { d[5000] ^= 1; }, false},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    std::string data = image;
    c.change(data);
    files.addFile("GAME.N64", data);  // new device and inode numbers
    std::string failure = recover();
    if (c.finished) {
      EXPECT_EQ(failure, "") << c.label;
      EXPECT_EQ(report.transcript, kRecovered) << c.label;
      EXPECT_TRUE(files.data("GAME.N64") == converted) << c.label;
    } else {
      EXPECT_EQ(failure,
                "Path/File access error while finishing the conversion of \"GAME.N64\" - it is "
                "another file now, or damaged; it may be left partly converted, and vortling.rec "
                "is kept")
          << c.label;
      EXPECT_TRUE(files.data("GAME.N64") == data) << c.label << ": a byte was written";
      EXPECT_TRUE(files.exists("vortling.rec")) << c.label;
    }
  }
}

TEST_F(FinishInterruptedTest, ANameThatIsNotTheRecordedFileEndsTheRunKeepingTheRecordAndTheFile) {
  const std::string other = swappedImage(image.size(), 99);
  struct Case {
    const char* label;
    std::function<void(FakeFileSystem&)> change;
    std::string why;
  } cases[] = {
      {"gone", [](FakeFileSystem& f) { f.nodes.erase("GAME.N64"); }, "it is gone"},
      {"a symbolic link now",
       [](FakeFileSystem& f) { f.nodes.at("GAME.N64")->symbolicLink = true; },
       "it is a symbolic link or not a regular file now"},
      {"a directory now", [](FakeFileSystem& f) { f.addDirectory("GAME.N64"); },
       "it is a symbolic link or not a regular file now"},
      {"another owner", [](FakeFileSystem& f) { f.nodes.at("GAME.N64")->owner = 1001; },
       "it belongs to another user now"},
      {"a second name", [](FakeFileSystem& f) { f.nodes.at("GAME.N64")->links = 2; },
       "it has another number of names (hard links) now"},
      {"another length", [](FakeFileSystem& f) { f.addFile("GAME.N64", swappedImage(2048)); },
       "its length changed"},
      {"another file of the same length", [&](FakeFileSystem& f) { f.addFile("GAME.N64", other); },
       "it is another file now, or damaged"},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    c.change(files);
    std::string before = files.exists("GAME.N64") ? files.data("GAME.N64") : "";
    EXPECT_EQ(recover(),
              "Path/File access error while finishing the conversion of \"GAME.N64\" - " + c.why +
                  "; it may be left partly converted, and vortling.rec is kept")
        << c.label;
    EXPECT_TRUE(files.exists("vortling.rec")) << c.label;
    if (files.exists("GAME.N64")) {
      EXPECT_TRUE(files.data("GAME.N64") == before) << c.label;
    }
    EXPECT_EQ(files.data("vortling.log"), "") << c.label;
  }
}

TEST_F(FinishInterruptedTest, ARecordOfAnotherVersionIsKeptAndNothingIsWritten) {
  leaveRecordOfUntouchedImage();
  std::string& data = files.nodes.at("GAME.N64")->data;
  data.replace(0, data.size() / 2, converted, 0, data.size() / 2);
  const std::string before = data;
  files.nodes.at("vortling.rec")->data.replace(0, 8, "VORTREC2");
  const std::string record = files.data("vortling.rec");
  EXPECT_EQ(recover(),
            "Device I/O error while reading \"vortling.rec\" - it is damaged; an image may be left "
            "partly converted, and vortling.rec is kept");
  EXPECT_TRUE(files.data("vortling.rec") == record);
  EXPECT_TRUE(files.data("GAME.N64") == before);
  EXPECT_EQ(report.transcript, "");
}

TEST_F(FinishInterruptedTest,
       WithHashesForPartOfTheImageItsSectorsArePutBackAndTheImageConvertedAfresh) {
  // The hashes of a segment whose flush never finished: its sectors, and
  // those after it, were never written. Only the sectors with hashes are
  // touched: put back into the original order, a torn one rebuilt; the
  // examination then converts the image.
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"the last piece's write lost", [](std::string& r) { r.resize(kLastPiece); }},
      {"the last piece's write torn",
       [](std::string& r) { r.replace(kLastPiece, 4 * kPage, 4 * kPage, '\0'); }},
      {"the second piece's write lost", [](std::string& r) { r.resize(kSecondPiece); }},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    c.damage(files.nodes.at("vortling.rec")->data);
    // The first segment converted, a sector of it torn at a group boundary.
    std::string& data = files.nodes.at("GAME.N64")->data;
    data.replace(0, (1 << 20) - 512 + 200, converted, 0, (1 << 20) - 512 + 200);
    EXPECT_EQ(recover(), "") << c.label;
    EXPECT_EQ(report.transcript, kPutBack) << c.label;
    EXPECT_TRUE(files.data("GAME.N64") == image) << c.label << ": put back as it was";
    EXPECT_EQ(files.data("vortling.log"), "") << c.label;
    EXPECT_FALSE(files.exists("vortling.rec")) << c.label;
    runOnce();
    EXPECT_TRUE(files.data("GAME.N64") == converted) << c.label;
    EXPECT_EQ(files.data("vortling.log"), kLogLine) << c.label;
  }
}

TEST_F(FinishInterruptedTest, ACrashDuringTheRecoveryLeavesARecordThatStillHolds) {
  // A conversion cut off at any step, then its recovery cut off at any of
  // its own, each by a power cut; then a whole run.
  int recoveriesCut = 0;
  for (std::size_t first = 0, more = 1; more != 0; ++first) {
    more = 0;
    for (std::size_t second = 0;; ++second) {
      SCOPED_TRACE("conversion cut before event " + std::to_string(first) +
                   ", its recovery before event " + std::to_string(second));
      files = FakeFileSystem();
      SetUp();
      if (!crashAt(first)) break;
      more = 1;
      files.restartAfterCrash(FakeFileSystem::Loss::powerCut, static_cast<unsigned>(first + 1));
      files.crashBeforeEvent = second;
      try {
        recover();
        break;  // the recovery got to its end: every step of it was cut
      } catch (const SimulatedCrash&) {
      }
      ++recoveriesCut;
      files.restartAfterCrash(FakeFileSystem::Loss::powerCut, static_cast<unsigned>(second + 7));
      report = RecordingImageReport();
      runOnce();
      EXPECT_TRUE(files.data("GAME.N64") == converted);
      EXPECT_EQ(logLines(files.data("vortling.log")), 1);
      EXPECT_FALSE(files.exists("vortling.rec"));
    }
  }
  EXPECT_GT(recoveriesCut, 20);
}

TEST_F(FinishInterruptedTest, ARecoveryCutAfterItsLineWasFlushedLeavesTheLineWhereTheRecordSays) {
  // The conversion crashed between its log line's write and that write's
  // flush, and the disk kept the log's new length but not its data; the
  // recovery then crashed after its own line was flushed, with the record
  // still there. The next run must find that line at the recorded place.
  files.crashBeforeFirst = "sync vortling.log";
  ASSERT_TRUE(crashAt(1000));
  files.restartAfterCrash(FakeFileSystem::Loss::none);
  FakeFileSystem::Node& log = *files.nodes.at("vortling.log");
  ASSERT_EQ(log.data, kLogLine);
  log.data = log.durableData = std::string(kLogLine.size(), '\0');
  files.crashBeforeFirst = "remove vortling.rec";
  EXPECT_THROW(recover(), SimulatedCrash);
  files.restartAfterCrash(FakeFileSystem::Loss::none);
  ASSERT_TRUE(files.exists("vortling.rec"));
  report = RecordingImageReport();
  runOnce();
  EXPECT_TRUE(files.data("GAME.N64") == converted);
  EXPECT_EQ(files.data("vortling.log"), kLogLine);
  EXPECT_FALSE(files.exists("vortling.rec"));
}

TEST_F(FinishInterruptedTest, WhatACrashedAppendLeftIsCutBackAndNothingElse) {
  const std::string other = "OTHER.N64   \t: ROM Flipped Back\r\n";
  struct Case {
    const char* label;
    std::string tail;  // after the record's log position
    std::string logAfter;
  } cases[] = {
      {"NULs", std::string(kLogLine.size(), '\0'), kLogLine},
      {"the line's start", kLogLine.substr(0, 10), kLogLine},
      {"the line's end after NULs", std::string(12, '\0') + kLogLine.substr(12), kLogLine},
      // Whole lines of another image are no part of this append: kept.
      {"another image's line", other, other + kLogLine},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    files.nodes.at("vortling.log")->data = c.tail;
    EXPECT_EQ(recover(), "") << c.label;
    EXPECT_EQ(files.data("vortling.log"), c.logAfter) << c.label;
    EXPECT_FALSE(files.exists("vortling.rec")) << c.label;
  }
}

TEST_F(FinishInterruptedTest, TheLineIsLoggedOnceWhateverTheLogHoldsAfterIt) {
  struct Case {
    const char* label;
    std::string logAtCrash;  // the log when the record is met
    std::string logAfter;
  } cases[] = {
      // The record's line is at the recorded position, with lines of later
      // runs after it: the record was put back after it was finished.
      {"logged, and more lines after", kLogLine + "OTHER.N64   \t: ROM Flipped Back\r\n" + kLogLine,
       kLogLine + "OTHER.N64   \t: ROM Flipped Back\r\n" + kLogLine},
      {"logged last", kLogLine, kLogLine},
      {"not logged", "", kLogLine},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    files.nodes.at("GAME.N64")->data = converted;
    files.nodes.at("vortling.log")->data = c.logAtCrash;
    EXPECT_EQ(recover(), "") << c.label;
    EXPECT_EQ(files.data("vortling.log"), c.logAfter) << c.label;
    EXPECT_FALSE(files.exists("vortling.rec")) << c.label;
    // A logged image, converted on the disk, is done: only the record's
    // removal is shown.
    EXPECT_EQ(report.transcript, c.logAtCrash.empty() ? kRecovered : kRemovedLogged) << c.label;
  }
  // Logged, and the image moved away since: the record still goes.
  files = FakeFileSystem();
  SetUp();
  leaveRecordOfUntouchedImage();
  files.nodes.at("vortling.log")->data = kLogLine;
  files.nodes.erase("GAME.N64");
  EXPECT_EQ(recover(), "");
  EXPECT_FALSE(files.exists("vortling.rec"));
  // A line for the same image earlier in the log is another conversion's.
  files = FakeFileSystem();
  files.addFile("GAME.N64", image);
  files.addFile("vortling.log", kLogLine);
  leaveRecordOfUntouchedImage();
  EXPECT_EQ(recover(), "");
  EXPECT_EQ(files.data("vortling.log"), kLogLine + kLogLine);
}

TEST_F(FinishInterruptedTest, ALineAtTheRecordedPlaceIsNotTakenForTheImagesWord) {
  // Anyone who may write the log could put the image's line where the
  // record says it goes: the image's sectors decide whether it is logged.
  struct Case {
    const char* label;
    std::size_t recordKept;  // of the record's bytes
    std::size_t convertedBytes;
    std::string transcript;
    std::string image;  // after the recovery
    std::string log;
  } cases[] = {
      {"every hash, the image half converted", kRecordEnd, image.size() / 2, kRecovered, converted,
       kLogLine},
      {"every hash, the last sector not converted", kRecordEnd, image.size() - kSectorSize,
       kRecovered, converted, kLogLine},
      {"hashes of the first segment, the image partly converted", kSecondPiece, 512 * 1024,
       kPutBack, image, ""},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    files.nodes.at("vortling.rec")->data.resize(c.recordKept);
    files.nodes.at("GAME.N64")->data.replace(0, c.convertedBytes, converted, 0, c.convertedBytes);
    files.nodes.at("vortling.log")->data = kLogLine;
    EXPECT_EQ(recover(), "") << c.label;
    EXPECT_EQ(report.transcript, c.transcript) << c.label;
    EXPECT_TRUE(files.data("GAME.N64") == c.image) << c.label;
    EXPECT_EQ(files.data("vortling.log"), c.log) << c.label;
    EXPECT_FALSE(files.exists("vortling.rec")) << c.label;
  }
}

TEST_F(FinishInterruptedTest, ALineFoundOnlyInTheCacheIsOnTheDiskBeforeTheRecordGoes) {
  // The run before was killed after it wrote the image's line and before
  // it flushed it: the line is in the cache, not yet on the disk. The
  // record stands for the line until the line is on the disk.
  leaveRecordOfUntouchedImage();
  FakeFileSystem::Node& game = *files.nodes.at("GAME.N64");
  game.data = game.durableData = converted;
  FakeFileSystem::Node& log = *files.nodes.at("vortling.log");
  log.data = kLogLine;
  ASSERT_EQ(log.durableData, "");
  EXPECT_EQ(recover(), "");
  EXPECT_EQ(files.events, (std::vector<std::string>{"sync vortling.log", "remove vortling.rec"}));
  EXPECT_EQ(log.durableData, kLogLine);
  EXPECT_FALSE(files.exists("vortling.rec"));
}

TEST_F(FinishInterruptedTest, AFileOfSomeoneElsesUnderTheRecordsNameEndsTheRunUntouched) {
  // On a card whose names ignore case, VORTLING.REC is this name too.
  files.addFile("vortling.rec", "my notes\r\n");
  EXPECT_EQ(recover(),
            "Path/File access error while reading \"vortling.rec\" - it is no recovery record "
            "of this program");
  EXPECT_EQ(files.data("vortling.rec"), "my notes\r\n");
  EXPECT_TRUE(files.data("GAME.N64") == image);
  // Nor is a record read that another user made or could have written: it
  // could steer the rewrite. It stays, and the failure says what to do.
  struct Case {
    const char* label;
    std::function<void(FakeFileSystem::Node&)> expose;
    std::string failure;
  } cases[] = {
      {"another user's",
       [](FakeFileSystem::Node& r) {
         r.ownedByAnother = true;
         r.ownerName = "nobody";
       },
       "Permission denied while opening \"vortling.rec\" - it belongs to another user (nobody): "
       "they or an administrator can remove it, or the run can be started in a folder only you "
       "can write to"},
      {"a second name", [](FakeFileSystem::Node& r) { r.links = 2; }, kOthersMayWrite},
      {"writable by others", [](FakeFileSystem::Node& r) { r.writableByOthers = true; },
       kOthersMayWrite},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    SetUp();
    leaveRecordOfUntouchedImage();
    files.nodes.at("GAME.N64")->data.replace(0, 1024, converted, 0, 1024);
    const std::string before = files.data("GAME.N64");
    const std::string record = files.data("vortling.rec");
    c.expose(*files.nodes.at("vortling.rec"));
    EXPECT_EQ(recover(), c.failure) << c.label;
    EXPECT_TRUE(files.data("vortling.rec") == record) << c.label;
    EXPECT_TRUE(files.data("GAME.N64") == before) << c.label;
    EXPECT_EQ(files.data("vortling.log"), "") << c.label;
  }
}

TEST_F(FinishInterruptedTest, AnImageAnotherRunHoldsIsLeftToItAndTheRecordKept) {
  leaveRecordOfUntouchedImage();
  std::string& data = files.nodes.at("GAME.N64")->data;
  data.replace(0, 1024, converted, 0, 1024);
  const std::string before = data;
  files.nodes.at("GAME.N64")->lockedElsewhere = true;
  EXPECT_EQ(recover(), "Permission denied while locking \"GAME.N64\" - another process holds it");
  EXPECT_TRUE(files.data("GAME.N64") == before);
  EXPECT_TRUE(files.exists("vortling.rec"));
  EXPECT_EQ(files.data("vortling.log"), "");
}

TEST_F(FinishInterruptedTest, NoRecordNoChange) {
  EXPECT_EQ(recover(), "");
  EXPECT_EQ(report.transcript, "");
  EXPECT_TRUE(files.events.empty());
}

}  // namespace
}  // namespace vortling
