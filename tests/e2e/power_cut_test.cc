// Power cuts on a real ext4 file system: the program runs on a loop device
// and is held at a chosen point of the run; the device's backing file is
// copied there, which keeps only what the system had written to the
// device, as a power cut does; the copy is mounted (its journal replayed)
// and the program run on it again. And a real exFAT card whose FUSE daemon
// is killed in the middle of a conversion and of a recovery, then mounted
// again. Every image must be whole in one order, and the log must name
// every converted image once and no other.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/e2e/program_run.h"
#include "tests/support/folder.h"
#include "tests/support/mounts.h"
#include "tests/support/scratch.h"
#include "tests/support/shell.h"
#include "tests/support/wait_until.h"

namespace vortling {
namespace {

// An ext4 file system in a file, attached to a loop device and mounted;
// unmounted (lazily when something still uses it) and detached at the end.
class Ext4Disk {
 public:
  // Makes a new file system in `image` when `format`, else mounts the one
  // the file holds. Empty path() when that cannot be done here.
  Ext4Disk(const std::string& image, bool format) : image_(image) {
    if (format && shell("truncate -s 128M '" + image + "' && mkfs.ext4 -q -F '" + image +
                        "' >/dev/null 2>&1") != 0) {
      return;
    }
    device_ = firstLineOf("losetup -f --show '" + image + "' 2>/dev/null");
    if (device_.empty()) return;
    const std::string folder = makeScratchFolder("ext4");
    if (shell("mount -t ext4 '" + device_ + "' '" + folder + "' 2>/dev/null") != 0) {
      ::rmdir(folder.c_str());
      return;
    }
    mountPoint_ = folder;
    ::chmod(folder.c_str(), 0777);
  }
  ~Ext4Disk() {
    if (!mountPoint_.empty() && unmountEvenIfInUse(mountPoint_)) ::rmdir(mountPoint_.c_str());
    if (!device_.empty()) detachLoopDevice(device_);
  }
  const std::string& path() const { return mountPoint_; }
  // What the device holds now, as a power cut would leave it: a copy of
  // the backing file, written without going through the mounted file
  // system. The system may write to the device meanwhile (dirty pages
  // written back, a journal commit on its timer, sooner on a loaded
  // machine), and a copy read while a write lands there could hold a later
  // write without an earlier one flushed before it, which no power cut
  // leaves: the copy counts only when no write reached the device while it
  // was read, else it is taken again.
  void cutTo(const std::string& copy) const {
    bool atRest = waitUntil(
        [&] {
          std::string before = writesToDevice();
          if (before.empty()) return false;
          EXPECT_EQ(shell("cp --sparse=always '" + image_ + "' '" + copy + "'"), 0);
          return writesToDevice() == before;
        },
        60s);
    ASSERT_TRUE(atRest) << "the system kept writing to " << device_;
  }

 private:
  // The writes and discards the device has completed, as its statistics
  // count them; "" while one is under way (or the statistics cannot be
  // read).
  std::string writesToDevice() const {
    std::ifstream in("/sys/block/" + std::filesystem::path(device_).filename().string() + "/stat");
    // Fields 5 and 9 are the writes completed and the requests in flight,
    // field 12 the discards completed.
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    if (fields.size() < 11 || fields[8] != "0") return "";
    return fields[4] + " " + (fields.size() > 11 ? fields[11] : "");
  }

  std::string image_;
  std::string device_;
  std::string mountPoint_;
};

std::string whyNoLoopDisks() {
  if (::geteuid() != 0) return "loop devices and mounts need the superuser";
  for (const char* tool : {"losetup", "mkfs.ext4"}) {
    if (shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) {
      return std::string(tool) + " is missing";
    }
  }
  return "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int countOf(const std::string& text, const std::string& line) {
  int count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

const std::string kLine1 = "game1.n64   \t: ROM Flipped Back\r\n";
const std::string kLine2 = "game2.n64   \t: ROM Flipped Back\r\n";

class PowerCutTest : public testing::TestWithParam<const char*> {};

TEST_P(PowerCutTest, AnExt4DiskCutWhileARunIsHeldKeepsEveryImageWholeAndLoggedOnce) {
  if (std::string why = whyNoLoopDisks(); !why.empty()) GTEST_SKIP() << why;
  if (windowsProgram())
    GTEST_SKIP()
        << "the run is held where it flushes the folder, which the Windows program never does";
  // The disk and its cut copy, removed with it whether the test passes or not.
  const Folder work;
  const std::string backing = work.pathOf("disk.img");
  const std::string copy = work.pathOf("cut.img");
  // The first image in three segments of the record (16, 16 and 8 MiB).
  const std::string image1 = swappedImage(40 << 20, 1);
  const std::string image2 = swappedImage(4 << 20, 2);
  {
    Ext4Disk disk(backing, /*format=*/true);
    if (disk.path().empty())
      GTEST_SKIP() << "no ext4 file system could be mounted on a loop device";
    Folder folder(disk.path());
    folder.write("game1.n64", image1);
    folder.write("game2.n64", image2);
    // What is there before the run is on the disk.
    ASSERT_EQ(shell("sync -f '" + folder.path() + "'"), 0);
    // Where the run is held: the folder's name stops it right after the
    // record's first section is on the disk; "vortling.rec" after the
    // record's first section is written, and "vortling.rec 3" after its
    // third piece is (the first image's second segment being rewritten, the
    // hashes of its third not yet flushed); the others after the file of that name is
    // closed.
    std::string stopAt = GetParam();
    Launch launch(folder.path());
    if (stopAt == "the folder") {
      launch.stoppingAfterClosing(std::filesystem::path(folder.path()).filename().string());
    } else if (stopAt == "vortling.rec") {
      launch.stoppingAfterWriting("vortling.rec", 1);
    } else if (stopAt == "vortling.rec 3") {
      launch.stoppingAfterWriting("vortling.rec", 3);
    } else {
      launch.stoppingAfterClosing(stopAt);
    }
    PtyRun run(launch);
    ASSERT_TRUE(run.waitFor("any other key")) << run.screenText();
    run.send("\r");
    ASSERT_TRUE(run.waitStopped(60s)) << run.screenText();
    disk.cutTo(copy);
    ::kill(run.pid(), SIGKILL);
    run.resume();
    run.waitExit();
  }
  std::filesystem::remove(backing);

  Ext4Disk after(copy, /*format=*/false);
  ASSERT_FALSE(after.path().empty()) << "the cut disk could not be mounted";
  std::string folderPath;
  for (const auto& entry : std::filesystem::directory_iterator(after.path())) {
    if (entry.is_directory() && entry.path().filename() != "lost+found") folderPath = entry.path();
  }
  ASSERT_FALSE(folderPath.empty());
  auto read = [&](const std::string& name) {
    std::string path = folderPath + "/" + name;
    return std::filesystem::exists(path) ? readFile(path) : std::string();
  };
  // What the cut left: the log names an image only when it is converted,
  // and holds every line flushed before the cut.
  std::string log = read("vortling.log");
  const std::string heldAt = GetParam();
  if (heldAt == "the folder") {
    EXPECT_TRUE(std::filesystem::exists(folderPath + "/vortling.rec")) << "the record was lost";
  }
  if (heldAt == "game1.n64" || heldAt == "game2.n64") {
    EXPECT_EQ(countOf(log, kLine1), 1) << "a flushed log line was lost";
  }
  if (heldAt == "game2.n64") {
    EXPECT_EQ(countOf(log, kLine2), 1) << "a flushed log line was lost";
  }
  if (countOf(log, kLine1) > 0) {
    EXPECT_TRUE(read("game1.n64") == goodOrder(image1));
  }
  if (countOf(log, kLine2) > 0) {
    EXPECT_TRUE(read("game2.n64") == goodOrder(image2));
  }

  TranscriptRun again = runTranscript(Launch(folderPath), "\n");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(read("game1.n64") == goodOrder(image1));
  EXPECT_TRUE(read("game2.n64") == goodOrder(image2));
  log = read("vortling.log");
  EXPECT_EQ(countOf(log, kLine1), 1) << log;
  EXPECT_EQ(countOf(log, kLine2), 1) << log;
  EXPECT_EQ(log.size(), kLine1.size() + kLine2.size()) << "the log holds more than its lines";
  EXPECT_FALSE(std::filesystem::exists(folderPath + "/vortling.rec"));
}

INSTANTIATE_TEST_SUITE_P(HeldAt, PowerCutTest,
                         testing::Values("out.dat", "vortling.rec", "the folder", "vortling.rec 3",
                                         "game1.n64", "game2.n64"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (char c : std::string(info.param)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace vortling
