/*
 * Runs processEntry() on files in a fake file system and compares what it reported, as text, with
 * what each kind of file calls for. The process() helper plays the listing's part: it builds the
 * entry, with the file's present identity unless a test passes an older one. The tests then look
 * at the file's bytes, the log, the lock and the count of open images, since a wrong outcome could
 * leave the report itself correct.
 */
#include "rom/process_entry.h"

#include <gtest/gtest.h>

#include <optional>

#include "listing/listing_format.h"
#include "platform/failure.h"
#include "rom/image_format.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/recording_image_report.h"

namespace vortling {
namespace {

// Pads with a filler byte up to `length`; a head longer than that would be cut.
std::string bytes(std::string head, std::size_t length) {
  head.resize(length, '\x55');
  return head;
}

const std::string kGood(kGoodOrder.begin(), kGoodOrder.end());
const std::string kSwapped(kSwappedHalves.begin(), kSwappedHalves.end());
const std::string kNotImage = "not an image";
const std::string kGoodImage = "good image";

class ProcessEntryTest : public testing::Test {
 protected:
  // Examines `name` as the listing named it: with the identity it has now,
  // or `listed` when given.
  std::string process(const std::string& name, std::optional<FileId> listed = std::nullopt) {
    // Each call returns its own lines alone, even when a test calls it several times.
    report.transcript.clear();
    std::string field = name;
    field.resize(std::max<std::size_t>(12, name.size()), ' ');
    // A name that does not exist keeps the default identity, which does no harm: processEntry()
    // skips the comparison for a file it has just created.
    if (!listed && files.exists(name)) listed = files.nodes.at(name)->id;
    processEntry(ListingEntry{field, name, listed.value_or(FileId{})}, *log, record, report, files);
    return report.transcript;
  }

  // The order matters: the record and the log are made from `files`, so it must be constructed
  // before them and destroyed after them.
  FakeFileSystem files;
  RecoveryRecord record{files};
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  RecordingImageReport report;
};

TEST_F(ProcessEntryTest, ReportsEachCaseWithOneLineAndLeavesOthersUntouched) {
  // A good head is enough at any length, so 4097 bytes and a bare four-byte head both pass. A
  // swapped head needs whole blocks of 1024: 4100 is four blocks and 4 bytes over, hence no image.
  // The files of one to three bytes hold the start of the swapped signature, and the zeros that
  // stand for their missing bytes must not complete it.
  struct Case {
    const char* name;
    std::string data;
    std::string report;
  } cases[] = {
      {"GOOD.Z64", bytes(kGood, 4096), kGoodImage},
      {"GOODODD.Z64", bytes(kGood, 4097), kGoodImage},
      {"BYTESWAP.V64", bytes("\x80\x37\x12\x40", 4096), kNotImage},
      {"ODDSIZE.N64", bytes(kSwapped, 4100), kNotImage},
      {"EMPTY", "", kNotImage},
      {"ONE", "\x40", kNotImage},
      {"TWO", "\x40\x12", kNotImage},
      {"THREE", "\x40\x12\x37", kNotImage},
      {"GOODHEAD", kGood, kGoodImage},
      {"TEXT.TXT", "hello, world\n", kNotImage},
  };
  for (const Case& c : cases) {
    files.addFile(c.name, c.data);
    EXPECT_EQ(process(c.name), fieldOf(c.name) + "\t" + c.report + "\n") << c.name;
    EXPECT_EQ(files.data(c.name), c.data) << c.name;
    EXPECT_EQ(files.openImages, 0) << c.name << " is closed";
  }
  EXPECT_EQ(files.data("vortling.log"), "") << "reports never go to the log";
}

TEST_F(ProcessEntryTest, ReadOnlyFilesAreClassifiedAsUsual) {
  files.addFile("RO.Z64", bytes(kGood, 2048), /*writable=*/false);
  files.addFile("RO.TXT", "text", /*writable=*/false);
  EXPECT_EQ(process("RO.Z64"), "RO.Z64      \t" + kGoodImage + "\n");
  EXPECT_EQ(process("RO.TXT"), "RO.TXT      \t" + kNotImage + "\n");
}

TEST_F(ProcessEntryTest, NameNowAnotherFileIsReportedAndLeftAlone) {
  // The identity is taken before the name is given to a second file, so the entry built from it is
  // out of date.
  FileId listed = files.addFile("SWAPPED.N64", bytes(kSwapped, 2048)).id;
  // Another file took the name after the listing, and a FIFO another one.
  const std::string other = bytes(kSwapped, 2048);
  // The newcomer is a swapped image too: were the identities not compared, it would be converted
  // and its bytes would change.
  files.addFile("SWAPPED.N64", other);
  FileId fifoListed = files.addFile("PIPE.N64", "").id;
  files.addFifo("PIPE.N64").failReadAt = 0;  // a read would throw
  EXPECT_EQ(process("SWAPPED.N64", listed), "SWAPPED.N64 \tchanged since the listing\n");
  EXPECT_EQ(process("PIPE.N64", fifoListed), "PIPE.N64    \tchanged since the listing\n");
  EXPECT_EQ(files.data("SWAPPED.N64"), other);
  EXPECT_EQ(files.openImages, 0) << "closed";
  EXPECT_EQ(files.data("vortling.log"), "");
}

TEST_F(ProcessEntryTest, NameGoneSinceTheListingIsCreatedEmptyAndReported) {
  // This identity is not that of the file made on opening; without the test of created() the
  // report would be that the file changed since the listing.
  EXPECT_EQ(process("GONE.N64", FileId{1, 999}), "GONE.N64    \t" + kNotImage + "\n");
  ASSERT_TRUE(files.exists("GONE.N64"));
  EXPECT_EQ(files.data("GONE.N64"), "");
}

TEST_F(ProcessEntryTest, NonRegularFileIsNotReadAndNotAnImage) {
  files.addFifo("PIPE.N64").failReadAt = 0;  // a read would throw
  EXPECT_EQ(process("PIPE.N64"), "PIPE.N64    \t" + kNotImage + "\n");
}

TEST_F(ProcessEntryTest, UnreadableFileEndsTheRunWithTheFailure) {
  files.addFile("BAD.N64", bytes(kSwapped, 2048)).failReadAt = 0;
  try {
    // The lock is granted here and the read of the first four bytes fails, which comes before any
    // call to the report.
    process("BAD.N64");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failureText(failure), "Device I/O error while reading \"BAD.N64\"");
  }
  EXPECT_EQ(report.transcript, "") << "nothing reported for it";
}

TEST_F(ProcessEntryTest, AFileIsLockedWhileExaminedAndConvertedAndAHeldLockEndsTheRun) {
  // Another run holds the file, in this folder or by a name in another:
  // nothing of it is read or written, and the failure names it.
  const std::string image = bytes(kSwapped, 4096);
  files.addFile("HELD.N64", image).lockedElsewhere = true;
  files.nodes.at("HELD.N64")->failReadAt = 0;  // a read would throw another failure
  EXPECT_EQ(failureOf([&] { process("HELD.N64"); }),
            "Permission denied while locking \"HELD.N64\" - another process holds it");
  EXPECT_EQ(report.transcript, "") << "nothing reported for it";
  EXPECT_EQ(files.data("HELD.N64"), image);
  // The failure leaves processEntry() before its call to close(), so the image has to be released
  // when its owning pointer is destroyed.
  EXPECT_EQ(files.openImages, 0) << "closed";
  // A file no one else holds is held by this run from before its first
  // byte is read until it is closed.
  files.addFile("GAME.N64", image);
  // Counts the calls of the hook: with no write at all, the lock check inside it would never run
  // and the test would prove nothing.
  int writes = 0;
  files.beforeImageWrite = [&](const std::string&, std::uint64_t, std::size_t) {
    ++writes;
    EXPECT_TRUE(files.nodes.at("GAME.N64")->locked);
  };
  // 4096 bytes are four whole blocks, so this image is converted and the hook is reached.
  EXPECT_EQ(process("GAME.N64"), "GAME.N64    \tswapped image\nGAME.N64    \tconverted\n");
  EXPECT_GT(writes, 0);
  EXPECT_FALSE(files.nodes.at("GAME.N64")->locked) << "released when closed";
}

}  // namespace
}  // namespace vortling
