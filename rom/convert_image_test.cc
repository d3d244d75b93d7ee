#include "rom/convert_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "rom/half_word_swap.h"
#include "rom/image_format.h"
#include "rom/process_entry.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/record_hashes.h"
#include "tests/support/recording_image_report.h"
#include "tests/support/small_segments.h"

namespace vortling {
namespace {

const std::string kField = "GAME.N64    ";
const std::string kReport = kField + "\tswapped image\n";
const std::string kConverted = kField + "\tconverted\n";

// A swapped image of `blocks` blocks with varied content.
std::string imageOfBlocks(std::size_t blocks) {
  return swappedImage(blocks * kBlockSize, static_cast<unsigned>(blocks));
}

// The failure `text` of a conversion after which the image was put back.
std::string putBack(const std::string& text) {
  return text + " - \"GAME.N64\" is left as it was, not converted";
}

class ConvertImageTest : public testing::Test {
 protected:
  // Runs the classification of GAME.N64, as listed, which converts a
  // swapped image.
  void process() {
    processEntry(ListingEntry{kField, "GAME.N64", files.nodes.at("GAME.N64")->id}, *log, record,
                 report, files);
  }

  // Runs it expecting a failure, and returns that failure's full text.
  std::string processFailing() {
    return failureOf([&] { process(); });
  }

  FakeFileSystem files;
  RecoveryRecord record{files, kSmallSegments};
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  RecordingImageReport report;
};

TEST_F(ConvertImageTest, OneBlockIsConvertedReportedAndLogged) {
  std::string image = imageOfBlocks(1);
  FakeFileSystem::Node& node = files.addFile("GAME.N64", image);
  process();
  EXPECT_EQ(report.transcript, kReport + kConverted);
  EXPECT_EQ(files.data("GAME.N64"), goodOrder(image));
  EXPECT_EQ(files.data("GAME.N64").substr(0, 4), "\x37\x80\x40\x12");
  EXPECT_EQ(files.data("vortling.log"), "GAME.N64    \t: ROM Flipped Back\r\n");
  EXPECT_GE(node.syncs, 1) << "on the disk before the log says so";
}

TEST_F(ConvertImageTest, ImageIsOnTheDiskBeforeTheLogNamesIt) {
  // A crash right after the log line must not find the log naming an image
  // whose rewritten blocks were still only in the cache.
  files.addFile("GAME.N64", imageOfBlocks(200));  // several chunks
  process();
  EXPECT_EQ(files.eventsFor({"GAME.N64", "vortling.log"}),
            (std::vector<std::string>{"create vortling.log", "write GAME.N64", "sync GAME.N64",
                                      "write vortling.log", "sync vortling.log"}));
}

TEST_F(ConvertImageTest, ImageOfManyChunksIsConvertedWholeAndReportedInOrder) {
  // The report checks that the chunks rewritten come in order, each
  // once, and all before the image is told converted.
  std::string image = imageOfBlocks(300);
  files.addFile("GAME.N64", image);
  process();
  EXPECT_EQ(report.transcript, kReport + kConverted);
  EXPECT_EQ(files.data("GAME.N64").size(), image.size());
  EXPECT_EQ(files.data("GAME.N64"), goodOrder(image));
}

TEST_F(ConvertImageTest, ConvertedImageIsGoodOnTheNextRun) {
  files.addFile("GAME.N64", imageOfBlocks(3));
  process();
  report.transcript.clear();
  process();
  EXPECT_EQ(report.transcript, kField + "\tgood image\n");
  EXPECT_EQ(files.data("vortling.log"), "GAME.N64    \t: ROM Flipped Back\r\n");
}

TEST_F(ConvertImageTest, EveryByteOfAnImageOfSegmentsBetweenTheBoundsHasItsHashOnTheDiskFirst) {
  // With the program's plan, an image of 100 MiB and a block is cut into
  // segments of a length chosen between the plan's bounds, not one of them.
  RecoveryRecord programs(files);
  const std::uint64_t length = (100 << 20) + kBlockSize;
  const std::uint64_t segment = programs.plan().segmentLength(length, 1);
  ASSERT_GT(segment, programs.plan().smallest);
  ASSERT_LT(segment, programs.plan().largest);
  std::string image = imageOfBlocks(length / kBlockSize);
  const std::vector<std::uint32_t> hashes = hashesOf(image, 0, length);
  files.addFile("GAME.N64", std::move(image));
  // Before each write, every sector it touches has its own hash in the
  // record on the disk (the next segment's hashes may be there already).
  std::vector<std::uint32_t> hashesOnDisk;
  std::size_t recordRead = 0;  // the size of the record on the disk when last read
  std::uint64_t written = 0;
  std::optional<std::uint64_t> firstEarly;
  files.beforeImageWrite = [&](const std::string&, std::uint64_t offset, std::size_t size) {
    const std::size_t flushed = files.nodes.at("vortling.rec")->durableData.size();
    if (flushed != recordRead) {
      RecordOnTheDisk onDisk(files);
      ASSERT_EQ(onDisk.reader.check(), RecordReader::Check::valid);
      hashesOnDisk.clear();
      onDisk.reader.rewind();
      for (std::uint64_t s = 0; s < onDisk.reader.sectorsWithHashes(); ++s) {
        hashesOnDisk.push_back(onDisk.reader.next());
      }
      recordRead = flushed;
    }
    for (std::uint64_t s = offset / kSectorSize; s * kSectorSize < offset + size; ++s) {
      if (s >= hashesOnDisk.size() || hashesOnDisk[s] != hashes[s]) {
        if (!firstEarly) firstEarly = offset;
        break;
      }
    }
    EXPECT_EQ(offset, written) << "in order, each byte once";
    written = offset + size;
  };
  processEntry(ListingEntry{kField, "GAME.N64", files.nodes.at("GAME.N64")->id}, *log, programs,
               report, files);
  EXPECT_EQ(firstEarly, std::nullopt) << "a write before its sectors' hashes were on the disk";
  EXPECT_EQ(written, length);
  EXPECT_EQ(files.data("GAME.N64").substr(0, 4), "\x37\x80\x40\x12");
  EXPECT_EQ(files.data("vortling.log"), "GAME.N64    \t: ROM Flipped Back\r\n");
}

TEST_F(ConvertImageTest, FailingWriteAnywhereLeavesTheImageAsItWas) {
  // 300 blocks are several chunks: faults in the first, a middle and the
  // last block, on and off block and chunk boundaries.
  const std::string image = imageOfBlocks(300);
  struct Case {
    std::uint64_t offset;
    int error;
    const char* message;
  } cases[] = {
      {0, EIO, "Device I/O error"},
      {1, EIO, "Device I/O error"},
      {1024 * 150 + 2, ENOSPC, "Disk full"},
      {64 * 1024, ENOSPC, "Disk full"},
      {64 * 1024 * 2 - 4, EIO, "Device I/O error"},
      {1024 * 299, EIO, "Device I/O error"},
      {1024 * 300 - 1, ENOSPC, "Disk full"},
  };
  for (const Case& c : cases) {
    FakeFileSystem::Node& node = files.addFile("GAME.N64", image);
    node.failWriteAt = c.offset;
    node.failError = c.error;
    report = RecordingImageReport();
    EXPECT_EQ(processFailing(), putBack(std::string(c.message) + " while writing \"GAME.N64\""))
        << c.offset;
    EXPECT_TRUE(files.data("GAME.N64") == image) << "changed by a fault at " << c.offset;
    EXPECT_EQ(report.transcript, kReport) << "never told converted";
  }
  EXPECT_EQ(files.data("vortling.log"), "");
}

TEST_F(ConvertImageTest, WritebackOfEveryWholeWindowIsAskedFor) {
  // 5 MiB and a block: two whole 2 MiB windows, then a part of one.
  std::string image = imageOfBlocks(5 * 1024 + 1);
  FakeFileSystem::Node& node = files.addFile("GAME.N64", image);
  process();
  EXPECT_EQ(files.data("GAME.N64"), goodOrder(image));
  std::uint64_t next = 0;
  for (const auto& [offset, length] : node.writebacks) {
    EXPECT_EQ(offset, next) << "in order, each window once";
    next = offset + length;
  }
  EXPECT_EQ(next, 4u << 20) << "every whole window, and no more: the flush does the rest";
  const std::vector<std::string> steps = files.eventsFor({"GAME.N64", "vortling.log"});
  EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
            (std::vector<std::string>{"sync GAME.N64", "write vortling.log", "sync vortling.log"}));
}

TEST_F(ConvertImageTest, FailingWriteAfterWritebackWasAskedForLeavesTheImageAsItWas) {
  const std::string image = imageOfBlocks(5 * 1024);
  for (std::uint64_t offset : {std::uint64_t{2} << 20, std::uint64_t{4608} * 1024 + 3}) {
    FakeFileSystem::Node& node = files.addFile("GAME.N64", image);
    node.failWriteAt = offset;
    EXPECT_EQ(processFailing(), putBack("Device I/O error while writing \"GAME.N64\"")) << offset;
    EXPECT_TRUE(files.data("GAME.N64") == image) << "changed by a fault at " << offset;
    EXPECT_FALSE(files.exists("vortling.rec"));
  }
  EXPECT_EQ(files.data("vortling.log"), "");
}

TEST_F(ConvertImageTest, FailingReadLeavesTheImageAsItWas) {
  const std::string image = imageOfBlocks(200);
  files.addFile("GAME.N64", image).failReadAt = 1024 * 150;
  // Found while the hashes are taken, before anything is written.
  EXPECT_EQ(processFailing(), putBack("Device I/O error while reading \"GAME.N64\""));
  EXPECT_TRUE(files.data("GAME.N64") == image);
  EXPECT_FALSE(files.exists("vortling.rec"));
  EXPECT_EQ(files.eventsFor({"GAME.N64"}), std::vector<std::string>{}) << "not a byte written";
  // Found while a later segment's hashes are taken (the third's), with the
  // segments before rewritten: they are put back.
  const std::string large = imageOfBlocks(3 * 1024);
  files.addFile("GAME.N64", large).failReadAt = (2 << 20) + 1024;
  EXPECT_EQ(processFailing(), putBack("Device I/O error while reading \"GAME.N64\""));
  EXPECT_TRUE(files.data("GAME.N64") == large);
  EXPECT_FALSE(files.exists("vortling.rec"));
}

TEST_F(ConvertImageTest, AnImagePutBackIsOnTheDiskBeforeItsRecordGoes) {
  // The rewritten chunks may have reached the disk before the failure; the
  // record stands for them until the bytes put back are on the disk.
  const std::string image = imageOfBlocks(3 * 1024);  // three segments
  struct Case {
    const char* label;
    std::function<void(FakeFileSystem::Node&)> fault;
    std::string failure;
  } cases[] = {
      {"a write cut short in the first chunk", [](FakeFileSystem::Node& n) { n.failWriteAt = 1; },
       "writing"},
      {"a write failing in the third segment",
       [](FakeFileSystem::Node& n) { n.failWriteAt = (2 << 20) + 3; }, "writing"},
      {"a read failing for the third segment's hashes",
       [](FakeFileSystem::Node& n) { n.failReadAt = (2 << 20) + 1024; }, "reading"},
  };
  for (const Case& c : cases) {
    c.fault(files.addFile("GAME.N64", image));
    files.events.clear();
    EXPECT_EQ(processFailing(), putBack("Device I/O error while " + c.failure + " \"GAME.N64\""))
        << c.label;
    EXPECT_TRUE(files.data("GAME.N64") == image) << c.label;
    const std::vector<std::string> steps = files.eventsFor({"GAME.N64", "vortling.rec"});
    ASSERT_GE(steps.size(), 3u) << c.label;
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"write GAME.N64", "sync GAME.N64", "remove vortling.rec"}))
        << c.label;
  }
}

TEST_F(ConvertImageTest, ReportOrLogFailingMidwayLeavesTheImageAsItWas) {
  // Three chunks. The report's calls: the examination, the three chunks
  // rewritten, the image converted.
  const std::string image = imageOfBlocks(600);
  for (int call : {2, 3, 5}) {
    files.addFile("GAME.N64", image);
    report = RecordingImageReport();
    report.failingCall = call;
    EXPECT_EQ(processFailing(), putBack("Device I/O error while writing to the console")) << call;
    EXPECT_TRUE(files.data("GAME.N64") == image) << call;
    EXPECT_EQ(files.data("vortling.log"), "") << call;
  }
  report = RecordingImageReport();
  files.nodes.at("vortling.log")->failWriteAt = 0;
  EXPECT_EQ(processFailing(), putBack("Device I/O error while writing \"vortling.log\""));
  EXPECT_TRUE(files.data("GAME.N64") == image);
  EXPECT_EQ(files.data("vortling.log"), "");
}

TEST_F(ConvertImageTest, ReportRunningOutOfMemoryMidwayLeavesTheImageAsItWas) {
  const std::string image = imageOfBlocks(600);
  files.addFile("GAME.N64", image);
  report.failingCall = 3;
  report.outOfMemory = true;
  EXPECT_EQ(processFailing(), putBack("Out of memory while converting \"GAME.N64\""));
  EXPECT_TRUE(files.data("GAME.N64") == image);
  EXPECT_FALSE(files.exists("vortling.rec"));
  EXPECT_EQ(files.data("vortling.log"), "");
}

TEST_F(ConvertImageTest, ReportHeldBackThatCannotBeWrittenLeavesTheImageAsItWasAndUnlogged) {
  // A report may hold what it is told back (output to a pipe). It is
  // flushed before the conversion starts: an output gone by then fails the
  // run with the image not yet touched. One gone during the conversion is
  // found out by the flush before the log line, however small the image,
  // and the image is put back.
  const std::string image = imageOfBlocks(3);
  struct Case {
    int flushesThatWork;
    std::string failure;
  } cases[] = {{0, "Device I/O error while writing to the console"},
               {1, putBack("Device I/O error while writing to the console")}};
  for (const Case& c : cases) {
    files.addFile("GAME.N64", image);
    report = RecordingImageReport();
    report.flushFails = true;
    report.flushesThatWork = c.flushesThatWork;
    EXPECT_EQ(processFailing(), c.failure);
    EXPECT_TRUE(files.data("GAME.N64") == image);
    EXPECT_EQ(files.data("vortling.log"), "");
  }
}

TEST_F(ConvertImageTest, ReadOnlyImageEndsTheRunUnchanged) {
  const std::string image = imageOfBlocks(2);
  files.addFile("GAME.N64", image, /*writable=*/false);
  EXPECT_EQ(processFailing(), putBack("Permission denied while writing \"GAME.N64\""));
  EXPECT_TRUE(files.data("GAME.N64") == image);
}

TEST_F(ConvertImageTest, FailureToPutTheImageBackSaysItIsPartlyConverted) {
  const std::string image = imageOfBlocks(200);
  FakeFileSystem::Node& node = files.addFile("GAME.N64", image);
  node.failWriteAt = 1024 * 150;
  node.persistent = true;
  EXPECT_EQ(processFailing(),
            "Device I/O error while writing \"GAME.N64\" - the file is left partly converted");
  EXPECT_TRUE(files.exists("vortling.rec")) << "kept, so that the next run finishes the image";
}

TEST_F(ConvertImageTest, AFileCutShortMeanwhileIsNeverWrittenPastItsNewEnd) {
  FakeFileSystem::Node& node = files.addFile("GAME.N64", imageOfBlocks(200));
  node.failWriteAt = 1024 * 150;
  node.cutToOnFault = 1024 * 100;
  EXPECT_EQ(processFailing(),
            "Device I/O error while writing \"GAME.N64\" - its length changed during the "
            "conversion; it is left partly converted");
  EXPECT_EQ(files.data("GAME.N64").size(), 1024u * 100);
}

}  // namespace
}  // namespace vortling
