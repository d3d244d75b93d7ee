#include "rom/hashes_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/termination.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/record_hashes.h"

namespace vortling {
namespace {

// An image in memory that notes, for every read, whether the reading
// thread holds termination signals back, and which thread it is.
class NotingImage : public ReadableFile {
 public:
  explicit NotingImage(std::string_view bytes) : bytes_(bytes) {}
  FileId id() const override { return {}; }
  bool ownedByRunningUser() const override { return true; }
  std::string ownerName() const override { return "me"; }
  std::uint64_t linkCount() const override { return 1; }
  bool writableByOthers() const override { return false; }
  std::uint64_t length() override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      signalsHeld.push_back(terminationHeldBackHere());
      threads.insert(std::this_thread::get_id());
    }
    std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }
  void close() override {}

  std::mutex mutex;
  std::vector<bool> signalsHeld;
  std::set<std::thread::id> threads;

 private:
  std::string_view bytes_;
};

class HashesAheadTest : public testing::Test {
 protected:
  // Over 12 MiB: a first segment that long is shared out among several
  // threads. Cut into segments of `kSegment`, three of them.
  const std::string image = swappedImage((16 << 20) + 3 * 1024, 5);
  static constexpr std::uint64_t kSegment = (8 << 20) + 1024;
  const std::string name = "GAME.N64";
  FakeFileSystem files;
};

TEST_F(HashesAheadTest, TakesTheHashOfEverySectorInOrderWhereverTheRangeIsCut) {
  files.addFile(name, image);
  std::unique_ptr<ImageFile> file = files.openImage(name);
  for (auto [offset, length] : {std::pair<std::uint64_t, std::uint64_t>{0, image.size()},
                                {512, image.size() - 1024},
                                {1 << 20, 1024},
                                {3 * 512, (9 << 20) + 512}}) {
    EXPECT_EQ(HashesAhead::takeShared(*file, name, offset, length), hashesOf(image, offset, length))
        << offset << " + " << length;
  }
}

TEST_F(HashesAheadTest, EverySegmentReachesTheRecordOnTheDiskFromThreadsThatTakeNoSignal) {
  NotingImage file(image);
  RecoveryRecord record(files);
  {
    DeferredTermination holdSignals;
    HashesAhead hashes(file, name, record, image.size(), kSegment);
    hashes.begin(RecordedImage{name, FileId{1, 2}, image.size(), 0, 1, 0});
    {
      RecordOnTheDisk onDisk(files);
      ASSERT_EQ(onDisk.reader.check(), RecordReader::Check::valid);
      EXPECT_GE(onDisk.reader.sectorsWithHashes(), kSegment / kSectorSize) << "the first segment";
    }
    hashes.awaitOnDisk(image.size());
  }
  RecordOnTheDisk onDisk(files);
  RecordReader& reader = onDisk.reader;
  ASSERT_EQ(reader.check(), RecordReader::Check::valid);
  ASSERT_EQ(reader.sectorsWithHashes(), image.size() / kSectorSize);
  std::vector<std::uint32_t> read;
  for (std::uint64_t s = 0; s < reader.sectorsWithHashes(); ++s) read.push_back(reader.next());
  EXPECT_EQ(read, hashesOf(image, 0, image.size()));
  // A thread that has ended may lend its id to a later one: the caller,
  // alive throughout, and at least one other.
  EXPECT_GE(file.threads.size(), 2u) << "the caller and the threads it started";
  for (bool held : file.signalsHeld) EXPECT_TRUE(held) << "a thread that may take a signal";
}

TEST_F(HashesAheadTest, AReadThatFailsAnywhereIsThrownToTheCallerAndNoHashOfItsSegmentIsRecorded) {
  // The first segment is cut into two shares (of 8194 sectors each), read
  // by the caller and a helper; the later ones are read by the reader
  // alone.
  using Node = FakeFileSystem::Node;
  const std::uint64_t lastSector = image.size() / kSectorSize - 1;
  struct Case {
    const char* label;
    std::function<void(Node&)> fault;
    bool begun;  // the first segment's hashes reached the record
  } cases[] = {
      {"a bad sector in the first share", [](Node& n) { n.badSector = 100 * kSectorSize; }, false},
      {"a bad sector in the second share", [](Node& n) { n.badSector = 12000 * kSectorSize; },
       false},
      {"a bad sector in the second segment",
       [](Node& n) { n.badSector = (kSegment + 5 * kSectorSize); }, false},
      {"a bad sector in the last segment", [&](Node& n) { n.badSector = lastSector * kSectorSize; },
       true},
      {"every read from the third segment on",
       [](Node& n) {
         n.failReadAt = 2 * kSegment;
         n.persistent = true;
       },
       true},
  };
  for (const Case& c : cases) {
    c.fault(files.addFile(name, image));
    std::unique_ptr<ImageFile> file = files.openImage(name);
    RecoveryRecord record(files);
    {
      HashesAhead hashes(*file, name, record, image.size(), kSegment);
      std::string failure = failureOf([&] {
        hashes.begin(RecordedImage{name, file->id(), image.size(), 0, 1, 0});
      });
      if (c.begun) {
        EXPECT_EQ(failure, "no failure") << c.label;
        failure = failureOf([&] { hashes.awaitOnDisk(image.size()); });
      }
      EXPECT_EQ(failure, "Device I/O error while reading \"GAME.N64\"") << c.label;
    }
    if (!c.begun) {
      EXPECT_FALSE(files.exists("vortling.rec")) << c.label;
      continue;
    }
    // The record holds the first segment's hashes alone: the second's go
    // with the digest of the third, which was not read whole.
    RecordOnTheDisk onDisk(files);
    ASSERT_EQ(onDisk.reader.check(), RecordReader::Check::valid) << c.label;
    EXPECT_EQ(onDisk.reader.sectorsWithHashes(), kSegment / kSectorSize) << c.label;
    record.remove();
  }
}

}  // namespace
}  // namespace vortling
